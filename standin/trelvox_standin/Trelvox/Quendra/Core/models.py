"""Model documents: the Model, its layers, its file and its solver input.

A model is a piping model (CalculationCode a PipingCode) or a structure
model (a StructureCode), made from a Trelvox.SDK.TrelvoxModule member. Its
content is a list of layers and a list of node numbers, which the custom
commands change.

Model files (".tovix") are UTF-8 JSON::

    {"format": "trelvox-standin-tovix", "formatVersion": 1,
     "kind": "Quendra", "layers": ["0"], "nodes": [10, 20]}

`kind` is a TrelvoxModule member name, `layers` distinct names, `nodes`
integers. Anything else is refused by LoadFromFile as a damaged file.

WriteFreFile writes a readable solver input text (see its docstring).
"""

import json
import os

from trelvox_standin.System import (
    ArgumentException,
    ArgumentNullException,
    FormatException,
    no_matching_method,
)
from trelvox_standin.System.IO import (
    DirectoryNotFoundException,
    FileNotFoundException,
    IOException,
)
from trelvox_standin.Trelvox.SDK import TrelvoxModule

__all__ = [
    "Model",
    "Layer",
    "LayerCollection",
    "PipingCode",
    "StructureCode",
    "ArgumentOutOfRangeException",
    "MODEL_FORMAT",
]

MODEL_FORMAT = "trelvox-standin-tovix"
MODEL_FORMAT_VERSION = 1


class ArgumentOutOfRangeException(ArgumentException):
    default_message = "Specified argument was out of the range of valid values."


class PipingCode:
    """Calculation code of a piping model (solved by PIPESTRESS)."""

    Name = "Piping"


class StructureCode:
    """Calculation code of a structure model (solved by Code_Aster)."""

    Name = "Structure"


_CODES = {TrelvoxModule.Quendra: PipingCode, TrelvoxModule.Zorvane: StructureCode}


class Layer:
    def __init__(self, name):
        if name is None:
            raise ArgumentNullException("name")
        if not isinstance(name, str):
            raise ArgumentException("A layer name must be a string.", "name")
        self.Name = name

    def __repr__(self):
        return "<Layer %r>" % self.Name


class LayerCollection:
    """The layers of a model, in the order they were added; names are unique."""

    def __init__(self):
        self._items = []

    def Add(self, layer):
        if layer is None:
            raise ArgumentNullException("layer")
        if not isinstance(layer, Layer):
            raise ArgumentException("Only a Layer can be added.", "layer")
        if self.Contains(layer.Name):
            raise ArgumentException("The model already has a layer '%s'." % layer.Name, "layer")
        self._items.append(layer)

    def Contains(self, name):
        return any(layer.Name == name for layer in self._items)

    @property
    def Count(self):
        return len(self._items)

    def __len__(self):
        return len(self._items)

    def __iter__(self):
        return iter(list(self._items))

    def __getitem__(self, index):
        return self._items[index]


_NO_KIND = object()


def _io_error(path, error):
    if isinstance(error, FileNotFoundError):
        if os.path.isdir(os.path.dirname(os.path.abspath(path))):
            return FileNotFoundException("Could not find file '%s'." % path, path)
        return DirectoryNotFoundException("Could not find a part of the path '%s'." % path)
    return IOException("%s: %s" % (path, error.strerror or error))


class Model:
    """Model() is a piping model; Model(kind) takes a TrelvoxModule member."""

    def __init__(self, kind=_NO_KIND):
        if kind is _NO_KIND:
            kind = TrelvoxModule.Quendra
        elif not isinstance(kind, TrelvoxModule):
            raise no_matching_method("Model..ctor", kind)
        self._set_kind(kind)
        self.Layers = LayerCollection()
        self._nodes = []
        self._file_name = None

    def _set_kind(self, kind):
        self._kind = kind
        self._code = _CODES[kind]()

    @property
    def Kind(self):
        return self._kind

    @property
    def CalculationCode(self):
        return self._code

    @property
    def Nodes(self):
        return tuple(self._nodes)

    @property
    def FileName(self):
        """The file of the last successful LoadFromFile or SaveToFile, or None."""
        return self._file_name

    # -- persistence -------------------------------------------------------

    def _document(self):
        return {
            "format": MODEL_FORMAT,
            "formatVersion": MODEL_FORMAT_VERSION,
            "kind": str(self._kind),
            "layers": [layer.Name for layer in self.Layers],
            "nodes": list(self._nodes),
        }

    def SaveToFile(self, path):
        if path is None:
            raise ArgumentNullException("fileName")
        path = os.fspath(path)
        text = json.dumps(self._document(), indent=2) + "\n"
        # Write beside the target and rename, so a failed save never leaves
        # a half-written model in place of the previous one.
        temporary = path + ".saving"
        try:
            with open(temporary, "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(temporary, path)
        except OSError as e:
            try:
                os.remove(temporary)
            except OSError:
                pass
            raise _io_error(path, e) from None
        self._file_name = path

    def LoadFromFile(self, path):
        if path is None:
            raise ArgumentNullException("fileName")
        path = os.fspath(path)
        try:
            with open(path, "r", encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            raise _io_error(path, e) from None
        except UnicodeDecodeError:
            raise _damaged(path, "not UTF-8 text") from None
        kind, layers, nodes = _parse(path, text)
        # Only a fully checked document replaces the content.
        self._set_kind(kind)
        self.Layers = LayerCollection()
        for name in layers:
            self.Layers.Add(Layer(name))
        self._nodes = nodes
        self._file_name = path

    # -- solver input ------------------------------------------------------

    def WriteFreFile(self, fileName, analysisModel, maxFieldLength, rotationUnits,
                     writeComments, imperialNotation, inlineRestraints, inlineDLCS,
                     inlineINDI, echoInput, loadCases, progress):
        """Write the PIPESTRESS free-format input of this model to `fileName`.

        rotationUnits: 0 radians, 1 degrees, 2 milliradians. No line is
        longer than maxFieldLength: a longer one continues on the next line
        after a trailing "&". analysisModel, loadCases and progress must be
        None here (the whole model, all load cases, no progress report).
        """
        if fileName is None:
            raise ArgumentNullException("fileName")
        for name, value in (("analysisModel", analysisModel), ("loadCases", loadCases),
                            ("progress", progress)):
            if value is not None:
                raise ArgumentException("Only None is supported for %s." % name, name)
        if type(maxFieldLength) is not int or maxFieldLength < 8:
            raise ArgumentOutOfRangeException(
                "The maximum field length must be an integer of at least 8.", "maxFieldLength")
        if type(rotationUnits) is not int or rotationUnits not in _ROTATION_UNITS:
            raise ArgumentOutOfRangeException(
                "Unknown rotation units option %r." % (rotationUnits,), "rotationUnits")
        flags = (("writeComments", writeComments), ("imperialNotation", imperialNotation),
                 ("inlineRestraints", inlineRestraints), ("inlineDLCS", inlineDLCS),
                 ("inlineINDI", inlineINDI), ("echoInput", echoInput))
        for name, value in flags:
            if type(value) is not bool:
                raise ArgumentException("%s must be a boolean." % name, name)

        def yes(flag):
            return "YES" if flag else "NO"

        lines = [
            "* PIPESTRESS free-format input written by Trelvox.Quendra.Core",
            "MODEL %s" % ("PIPING" if isinstance(self._code, PipingCode) else "STRUCTURE"),
            "MAXLEN %d" % maxFieldLength,
            "ROTUNITS %s" % _ROTATION_UNITS[rotationUnits],
            "UNITS %s" % ("IMPERIAL" if imperialNotation else "SI"),
            "INLINE RESTRAINTS %s" % yes(inlineRestraints),
            "INLINE DLCS %s" % yes(inlineDLCS),
            "INLINE INDI %s" % yes(inlineINDI),
            "ECHO %s" % yes(echoInput),
        ]
        if writeComments:
            lines.append("* %d layer(s), %d node(s)" % (self.Layers.Count, len(self._nodes)))
        lines += ["LAYER %s" % layer.Name for layer in self.Layers]
        lines += ["NODE %d" % node for node in self._nodes]
        lines.append("END")
        text = "".join(line + "\n" for raw in lines for line in _fit(raw, maxFieldLength))
        try:
            with open(os.fspath(fileName), "w", encoding="utf-8") as f:
                f.write(text)
        except OSError as e:
            raise _io_error(os.fspath(fileName), e) from None


_ROTATION_UNITS = {0: "RADIANS", 1: "DEGREES", 2: "MILLIRADIANS"}


def _fit(line, width):
    """Split `line` into pieces of at most `width` characters, "&" marking
    each piece that continues on the next line."""
    pieces = []
    while len(line) > width:
        pieces.append(line[:width - 1] + "&")
        line = line[width - 1:]
    pieces.append(line)
    return pieces


def _damaged(path, why):
    return FormatException("'%s' is not a Trelvox model file: %s." % (path, why))


def _parse(path, text):
    try:
        document = json.loads(text)
    except ValueError:
        raise _damaged(path, "not JSON") from None
    if not isinstance(document, dict) or document.get("format") != MODEL_FORMAT:
        raise _damaged(path, "no %r format marker" % MODEL_FORMAT)
    if document.get("formatVersion") != MODEL_FORMAT_VERSION:
        raise _damaged(path, "unsupported format version %r" % (document.get("formatVersion"),))
    kind = document.get("kind")
    if not isinstance(kind, str) or kind not in TrelvoxModule._names:
        raise _damaged(path, "unknown model kind %r" % (kind,))
    kind = TrelvoxModule.Parse(kind)
    layers = document.get("layers")
    if not (isinstance(layers, list) and all(isinstance(name, str) for name in layers)
            and len(set(layers)) == len(layers)):
        raise _damaged(path, "layers must be a list of distinct names")
    nodes = document.get("nodes")
    if not (isinstance(nodes, list)
            and all(type(node) is int for node in nodes)):
        raise _damaged(path, "nodes must be a list of integers")
    return kind, layers, nodes
