"""Trelvox.Quendra.Project: projects and their studies, kept on disk.

A project lives in a directory D and is described by its project file
``D/<name>.project``, where <name> is D's last component without its last
extension: "Plant" and "Plant.old" both give "Plant.project", and a D that
ends with a separator gives ".project". The file is UTF-8 JSON::

    {"format": "trelvox-standin-project", "formatVersion": 1,
     "name": "Plant", "description": "",
     "studies": [{"name": "Base", "module": "Quendra", "position": [810.0, 340.0]},
                 ...]}

`module` is a member name of Trelvox.SDK.TrelvoxModule; a project holds at
least one study and no two studies share a name.

ProjectViewModel(owner) works on one project at a time: CreateNewProject
writes a new one, LoadFromFile reads one. Every call that changes the
studies rewrites the project file at once (through a temporary file and a
rename); there is no Save. The current study is view-model state only: the
first study after CreateNewProject and LoadFromFile, and the first
remaining one after a deletion.

How this product behaves where callers leave it open:

- Study names are compared exactly, case included.
- A study name must be a non-blank string: AddEmptyStudy and
  CreateNewProject raise ArgumentException for another, and for a taken
  name in AddEmptyStudy.
- DuplicateCurrentStudy names the copy "<name> - Copy", or
  "<name> - Copy (n)" with the smallest free n from 2; the copy is placed
  right after the original and becomes the current study.
- DeleteCurrentStudy refuses to delete the last study of a project:
  InvalidOperationException, and the project is left as it was.
- RenameCurrentStudy ignores a name that it does not accept (not a
  non-blank string, or the name of another study).
- SetCurrentStudy with a name the project does not hold raises
  ArgumentException.
- Any study call before a project is created or loaded raises
  InvalidOperationException.
- CreateNewProject needs an existing directory (DirectoryNotFoundException)
  and refuses to overwrite a project file already there (IOException).
- LoadFromFile raises FileNotFoundException for a missing file and
  FormatException for one that is not a project.

`Studies` (the studies in order) and `ProjectFile` are stand-in extras for
scripts and tests that want to look at a project.
"""

import json
import os

from trelvox_standin.System import (
    ArgumentException,
    ArgumentNullException,
    FormatException,
    InvalidOperationException,
    no_matching_method,
)
from trelvox_standin.System.IO import (
    DirectoryNotFoundException,
    FileNotFoundException,
    IOException,
)
from trelvox_standin.System.Windows import Point
from trelvox_standin.Trelvox.SDK import TrelvoxModule

__all__ = ["ProjectViewModel", "StudyModel"]

PROJECT_FORMAT = "trelvox-standin-project"
PROJECT_FORMAT_VERSION = 1
PROJECT_EXTENSION = ".project"


def _project_name(directory):
    return os.path.splitext(os.path.basename(directory))[0]


def project_file_of(directory):
    """The project file of the project in `directory`."""
    return os.path.join(directory, _project_name(directory) + PROJECT_EXTENSION)


class StudyModel:
    """One study: its name, its product module and its position."""

    def __init__(self, name, module, position):
        self.Name = name
        self.Module = module
        self.Position = position

    def __repr__(self):
        return "StudyModel(%r, %s, %r)" % (self.Name, self.Module, self.Position)


def _acceptable_name(name):
    return isinstance(name, str) and name.strip() != ""


def _check_name(name, parameter):
    if name is None:
        raise ArgumentNullException(parameter)
    if not _acceptable_name(name):
        raise ArgumentException("A study name must be a non-blank string.", parameter)


def _check_module(module, method, *args):
    # The bridge picks the overload before the call: no Python value
    # converts to the enumeration, so nothing else is looked at.
    if not isinstance(module, TrelvoxModule):
        raise no_matching_method("ProjectViewModel." + method, *args)


def _check_position(position):
    if position is None:
        raise ArgumentNullException("position")
    if not isinstance(position, Point):
        raise ArgumentException("%r is not a System.Windows.Point." % (position,), "position")


def _study_to_json(study):
    return {"name": study.Name, "module": str(study.Module),
            "position": [study.Position.X, study.Position.Y]}


def _study_from_json(entry):
    name, module, position = entry["name"], entry["module"], entry["position"]
    if not _acceptable_name(name):
        raise ValueError("bad study name %r" % (name,))
    x, y = position
    if not all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in (x, y)):
        raise ValueError("bad position %r" % (position,))
    return StudyModel(name, TrelvoxModule.Parse(module), Point(x, y))


def _write_project(path, name, description, studies):
    """Replace the project file at `path` in one step: a reader sees the old
    project or the new one, never half of it."""
    document = {
        "format": PROJECT_FORMAT,
        "formatVersion": PROJECT_FORMAT_VERSION,
        "name": name,
        "description": description,
        "studies": studies,
    }
    temporary = path + ".tmp"
    try:
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(document, f, indent=2, ensure_ascii=False)
            f.write("\n")
        os.replace(temporary, path)
    except BaseException:
        if os.path.lexists(temporary):
            os.remove(temporary)
        raise


class ProjectViewModel:
    def __init__(self, owner):
        self.Owner = owner
        self._file = None
        self._name = None
        self._description = None
        self._studies = []
        self._current = None

    # --- stand-in extras ----------------------------------------------

    @property
    def ProjectFile(self):
        return self._file

    @property
    def Studies(self):
        return tuple(self._studies)

    # --- the project ---------------------------------------------------

    def CreateNewProject(self, directory, position, description, studyName, module):
        _check_module(module, "CreateNewProject", directory, position, description, studyName,
                      module)
        if directory is None:
            raise ArgumentNullException("directory")
        _check_position(position)
        if description is None:
            raise ArgumentNullException("description")
        _check_name(studyName, "studyName")
        if not os.path.isdir(directory):
            raise DirectoryNotFoundException(
                "Could not find a part of the path '%s'." % directory)
        path = project_file_of(directory)
        if os.path.lexists(path):
            raise IOException("The file '%s' already exists." % path)
        name = _project_name(directory)
        study = StudyModel(studyName, module, Point(position.X, position.Y))
        _write_project(path, name, str(description), [_study_to_json(study)])
        self._file, self._name, self._description = path, name, str(description)
        self._studies = [study]
        self._current = study

    def LoadFromFile(self, path):
        if path is None:
            raise ArgumentNullException("path")
        if not os.path.isfile(path):
            raise FileNotFoundException("Could not find file '%s'." % path, path)
        try:
            with open(path, "r", encoding="utf-8-sig") as f:
                document = json.load(f)
            if document.get("format") != PROJECT_FORMAT:
                raise ValueError("no %r format marker" % PROJECT_FORMAT)
            if document.get("formatVersion") != PROJECT_FORMAT_VERSION:
                raise ValueError("unsupported format version %r" % document.get("formatVersion"))
            studies = [_study_from_json(entry) for entry in document["studies"]]
            if not studies:
                raise ValueError("a project holds at least one study")
            if len({s.Name for s in studies}) != len(studies):
                raise ValueError("two studies share a name")
            name = str(document.get("name", ""))
            description = str(document.get("description", ""))
        except (UnicodeDecodeError, ValueError, KeyError, TypeError, AttributeError,
                ArgumentException) as e:
            raise FormatException("'%s' is not a project file: %s" % (path, e)) from None
        self._file = path
        self._name = name
        self._description = description
        self._studies = studies
        self._current = studies[0]

    # --- studies -------------------------------------------------------

    def GetStudy(self, name):
        self._require_project()
        return self._find(name)

    def AddEmptyStudy(self, position, module, name):
        _check_module(module, "AddEmptyStudy", position, module, name)
        self._require_project()
        _check_position(position)
        _check_name(name, "name")
        if self._find(name) is not None:
            raise ArgumentException("A study named '%s' already exists." % name, "name")
        study = StudyModel(name, module, Point(position.X, position.Y))
        self._save(self._studies + [study])

    def SetCurrentStudy(self, name):
        self._require_project()
        study = self._find(name)
        if study is None:
            raise ArgumentException("The project has no study named %r." % (name,), "name")
        self._current = study

    def GetCurrentStudyName(self):
        self._require_project()
        return self._current.Name

    def DeleteCurrentStudy(self):
        self._require_project()
        if len(self._studies) == 1:
            raise InvalidOperationException("A project must keep at least one study.")
        self._save([s for s in self._studies if s is not self._current])
        self._current = self._studies[0]

    def DuplicateCurrentStudy(self):
        self._require_project()
        original = self._current
        copy = StudyModel(self._copy_name(original.Name), original.Module,
                          Point(original.Position.X, original.Position.Y))
        at = self._studies.index(original) + 1
        self._save(self._studies[:at] + [copy] + self._studies[at:])
        self._current = copy

    def RenameCurrentStudy(self, name):
        self._require_project()
        current = self._current
        if not _acceptable_name(name) or name == current.Name or self._find(name) is not None:
            return
        self._save(self._studies, renamed=name)
        current.Name = name

    # --- inside --------------------------------------------------------

    def _require_project(self):
        if self._file is None:
            raise InvalidOperationException("No project is open: create or load one first.")

    def _find(self, name):
        for study in self._studies:
            if study.Name == name:
                return study
        return None

    def _copy_name(self, name):
        candidate = "%s - Copy" % name
        n = 2
        while self._find(candidate) is not None:
            candidate = "%s - Copy (%d)" % (name, n)
            n += 1
        return candidate

    def _save(self, studies, renamed=None):
        """Write `studies` (the current one named `renamed`, if given), then
        keep them: a failed write leaves file and view model as they were."""
        entries = []
        for study in studies:
            entry = _study_to_json(study)
            if renamed is not None and study is self._current:
                entry["name"] = renamed
            entries.append(entry)
        _write_project(self._file, self._name, self._description, entries)
        self._studies = studies
