"""Trelvox.SDK: the application object, the product settings and the class
inspector.

The application finds its installation from the file the Trelvox.SDK
assembly was loaded from, through the installation descriptor (see
trelvox_standin.installation), and re-reads the settings document each time
a settings controller is asked for.
"""

import enum
import importlib
import inspect
import json
import os
import sys

from trelvox_standin import bridge, installation
from trelvox_standin.System import (
    ArgumentNullException,
    BadImageFormatException,
    Enum,
    FormatException,
    InvalidOperationException,
    Tuple,
)
from trelvox_standin.System.Collections.Generic import KeyNotFoundException
from trelvox_standin.System.IO import (
    DirectoryNotFoundException,
    FileNotFoundException,
    IOException,
)

__all__ = ["TrelvoxModule", "TrelvoxApplication", "SettingsController", "TrelvoxClassInspector"]


class TrelvoxModule(Enum):
    Quendra = Enum.member(0)
    Zorvane = Enum.member(1)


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


# --- class inspection -------------------------------------------------------

_IMPLEMENTATION = bridge.IMPLEMENTATION_PACKAGE
_SYSTEM_NAMES = {
    bool: "System.Boolean",
    int: "System.Int32",
    float: "System.Double",
    str: "System.String",
    tuple: "System.Object[]",
    list: "System.Object[]",
    type(None): "System.Object",
    object: "System.Object",
}
_PRIMITIVES = (type(None), bool, int, float, str)


def _namespace_of(cls):
    """The .NET namespace of a stand-in class, or None for any other class.

    It is the shortest namespace whose implementation module exports the
    class: topic modules (Trelvox.Quendra.Core.commands) are not namespaces.
    """
    module = getattr(cls, "__module__", None) or ""
    if not module.startswith(_IMPLEMENTATION + "."):
        return None
    parts = module[len(_IMPLEMENTATION) + 1:].split(".")
    for i in range(1, len(parts) + 1):
        namespace = ".".join(parts[:i])
        implementation = sys.modules.get(_IMPLEMENTATION + "." + namespace)
        if getattr(implementation, cls.__name__, None) is cls:
            return namespace
    return None


def _type_name(cls):
    """The full name .NET would give the class."""
    if cls in _SYSTEM_NAMES:
        return _SYSTEM_NAMES[cls]
    namespace = _namespace_of(cls)
    if namespace is not None:
        return namespace + "." + cls.__qualname__
    return "%s.%s" % (cls.__module__, cls.__qualname__)


def _value(value):
    """A property value as JSON: primitives as they are, enumeration members
    by name, sequences item by item, anything else by its ToString()."""
    if isinstance(value, Enum):
        return str(value)
    if isinstance(value, enum.Enum):
        return value.name
    if isinstance(value, _PRIMITIVES):
        return value
    if isinstance(value, (list, tuple)):
        return [_value(item) for item in value]
    if type(value).__str__ is object.__str__:
        return _type_name(type(value))  # Object.ToString() gives the type's name
    return str(value)


def _declared_type(attribute):
    """The type a class declares for a property, when it says so."""
    if inspect.isdatadescriptor(attribute):
        getter = getattr(attribute, "fget", None)
        annotation = getattr(getter, "__annotations__", {}).get("return")
        return annotation if isinstance(annotation, type) else object
    return type(attribute)


def _parameters(cls, name, attribute):
    """Parameter names of a method, without self or cls; None when unknown."""
    try:
        signature = inspect.signature(getattr(cls, name))
    except (TypeError, ValueError):
        return None
    names = [p.name for p in signature.parameters.values()]
    static = isinstance(attribute, (staticmethod, classmethod))
    if not static and (inspect.isfunction(attribute) or inspect.ismethoddescriptor(attribute)):
        names = names[1:]  # an instance method: drop self
    return names


def _describe(target):
    is_class = isinstance(target, type)
    cls = target if is_class else type(target)
    properties, methods = [], []
    for name in dir(cls):
        if name.startswith("_"):
            continue
        attribute = inspect.getattr_static(cls, name)
        if inspect.isclass(attribute):
            continue  # a nested type is a type of its own, not a member
        if isinstance(attribute, (staticmethod, classmethod)) or (
                callable(attribute) and not inspect.isdatadescriptor(attribute)):
            methods.append({
                "Name": name,
                "Parameters": _parameters(cls, name, attribute),
                "Static": isinstance(attribute, (staticmethod, classmethod)),
            })
            continue
        entry = {"Name": name}
        if is_class:
            entry["Type"] = _type_name(_declared_type(attribute))
        else:
            value = getattr(target, name)
            entry["Type"] = _type_name(type(value))
            entry["Value"] = _value(value)
        properties.append(entry)
    if not is_class:
        # Fields set by the constructor are the instance's own properties.
        listed = {entry["Name"] for entry in properties}
        for name, value in sorted(getattr(target, "__dict__", {}).items()):
            if not name.startswith("_") and name not in listed and not callable(value):
                properties.append({"Name": name, "Type": _type_name(type(value)),
                                   "Value": _value(value)})
    return {
        "Type": _type_name(cls),
        "IsClass": is_class,
        "Properties": properties,
        "Methods": methods,
    }


def _assembly_files(directory):
    try:
        names = sorted(os.listdir(directory))
    except FileNotFoundError:
        raise DirectoryNotFoundException(
            "Could not find a part of the path '%s'." % directory) from None
    except NotADirectoryError:
        raise IOException("The directory name is invalid. : '%s'" % directory) from None
    return [os.path.join(directory, name) for name in names
            if name.lower().endswith(".dll") and os.path.isfile(os.path.join(directory, name))]


def _defines(namespace, className):
    """Whether the namespace's implementation module defines the class."""
    module_name = _IMPLEMENTATION + "." + namespace
    try:
        module = importlib.import_module(module_name)
    except ModuleNotFoundError as e:
        # A namespace we have no implementation for defines nothing we know.
        if e.name and (module_name == e.name or module_name.startswith(e.name + ".")):
            return False
        raise
    found = getattr(module, className, None)
    return isinstance(found, type) and _namespace_of(found) == namespace


class TrelvoxClassInspector:
    """Describes objects and classes, and finds where a class is defined."""

    @staticmethod
    def ExportObjectToJson(instance, indent):
        """JSON text: the properties (values for an instance, types for a
        class) and the public methods with their parameters."""
        if instance is None:
            raise ArgumentNullException("instance")
        description = _describe(instance)
        if indent:
            return json.dumps(description, indent=2)
        return json.dumps(description, separators=(",", ":"))

    @staticmethod
    def FindNamespaceAndAssemblyFromClassName(directory, className):
        """(namespace, assembly name) of the first assembly file of
        `directory` that defines a class of that name, or None."""
        if directory is None:
            raise ArgumentNullException("directory")
        if className is None:
            raise ArgumentNullException("className")
        for path in _assembly_files(directory):
            try:
                assembly, _version, namespaces = bridge.read_assembly_file(path)
            except BadImageFormatException:
                continue  # not an assembly: nothing to find in it
            for namespace in namespaces:
                if _defines(namespace, className):
                    return Tuple(namespace, assembly)
        return None
