"""Trelvox.Aster: the Aster solver."""
