"""Reliability tooling shared by the tests, scripts/fuzz.sh and stress/."""
