"""System.Collections (only its Generic namespace is stood in for)."""
