"""Trelvox.PipeStress: the pipe stress analysis product."""
