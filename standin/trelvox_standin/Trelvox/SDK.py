"""Trelvox.SDK: the application object and the product settings.

The application finds its installation from the file the Trelvox.SDK
assembly was loaded from, through the installation descriptor (see
trelvox_standin.installation), and re-reads the settings document each time
a settings controller is asked for.
"""

import enum
import json
import os

from trelvox_standin import bridge, installation
from trelvox_standin.System import (
    ArgumentNullException,
    FormatException,
    InvalidOperationException,
)
from trelvox_standin.System.Collections.Generic import KeyNotFoundException
from trelvox_standin.System.IO import FileNotFoundException

__all__ = ["TrelvoxModule", "TrelvoxApplication", "SettingsController"]


class TrelvoxModule(enum.Enum):
    Quendra = 0
    Zorvane = 1


class SettingsController:
    """Read-only view of the product settings document.

    The document is {"Families": [{"Name", "SubFamilies": [{"Name",
    "Settings": [{"Name", "Value"}]}]}]}; a setting is found by its family
    and its own name, whatever its sub-family (the first one wins).
    """

    def __init__(self, document, source="<settings>"):
        self._values = {}
        try:
            for family in document["Families"]:
                section = family["Name"]
                for sub_family in family["SubFamilies"]:
                    for setting in sub_family["Settings"]:
                        key, value = setting["Name"], setting["Value"]
                        if not (isinstance(section, str) and isinstance(key, str)
                                and (value is None or isinstance(value, str))):
                            raise TypeError("names and values must be strings")
                        self._values.setdefault((section, key), value)
        except (KeyError, TypeError) as e:
            raise FormatException(
                "The settings document '%s' is malformed: %s" % (source, e)) from None

    def GetSettingValue(self, section, key):
        if section is None:
            raise ArgumentNullException("section")
        if key is None:
            raise ArgumentNullException("key")
        try:
            return self._values[(section, key)]
        except KeyError:
            raise KeyNotFoundException(
                "The setting '%s' of '%s' was not found." % (key, section)) from None


class TrelvoxApplication:
    def __init__(self):
        location = bridge.assembly_location("Trelvox.SDK")
        if not location:
            raise InvalidOperationException("Trelvox.SDK was not loaded from an installation.")
        self._assembly_path = location

    def _descriptor(self):
        path = installation.find_descriptor(self._assembly_path)
        if path is None:
            raise InvalidOperationException(
                "No Trelvox installation around '%s'." % self._assembly_path)
        document = installation.read_descriptor(path)
        if document is None:
            raise FormatException("'%s' is not a Trelvox installation descriptor." % path)
        return document

    def GetSettingsController(self):
        """A controller over the settings as they are on disk now, or None."""
        descriptor = self._descriptor()
        if not descriptor["settingsController"]:
            return None
        path = descriptor["settingsFile"]
        if not os.path.isfile(path):
            raise FileNotFoundException("Could not find file '%s'." % path, path)
        try:
            with open(path, "r", encoding="utf-8-sig") as f:
                document = json.load(f)
        except ValueError as e:
            raise FormatException(
                "The settings document '%s' is malformed: %s" % (path, e)) from None
        if not isinstance(document, dict):
            raise FormatException("The settings document '%s' is malformed." % path)
        return SettingsController(document, path)
