"""Trelvox.Quendra.Project: project-level views (filled in as needed)."""
