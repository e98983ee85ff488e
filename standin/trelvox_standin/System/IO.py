"""System.IO exceptions."""

from . import SystemException

__all__ = [
    "IOException",
    "FileNotFoundException",
    "DirectoryNotFoundException",
]


class IOException(SystemException):
    default_message = "I/O error occurred."


class FileNotFoundException(IOException):
    default_message = "Unable to find the specified file."

    def __init__(self, message=None, fileName=None):
        super().__init__(message)
        self.FileName = fileName


class DirectoryNotFoundException(IOException):
    default_message = "Attempted to access a path that is not on the disk."
