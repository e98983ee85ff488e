"""Trelvox.Quendra: the piping product."""
