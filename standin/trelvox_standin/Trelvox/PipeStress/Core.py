"""Trelvox.PipeStress.Core (filled in as needed)."""
