"""Trelvox: the suite's root namespace."""
