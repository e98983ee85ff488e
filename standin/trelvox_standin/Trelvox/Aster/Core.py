"""Trelvox.Aster.Core (filled in as needed)."""
