// Project folders, projects and their studies.
#pragma once

#include "host/host.hpp"

namespace projects {
using host::Module;
using host::Ref;

// Returns "" when the joined folder already exists; otherwise makedirs creates it and the joined
// path is returned.
Ref addProjectFolder(const Module& m, PyObject* directory, PyObject* folderName);
// Returns None; a missing path, a non-directory, "." or "..", or a root is left alone, and the
// working directory ends in the parent.
Ref removeProjectFolder(const Module& m, PyObject* folderDirectory);
// Returns "" when the project directory exists; otherwise it creates the directory, then the
// project with study studyName at study_position.
Ref addProject(const Module& m, PyObject* directory, PyObject* projectName, PyObject* studyName,
               PyObject* screenWidth, PyObject* screenheight, PyObject* module);
// Calls the module's addProject with the SDK selector Quendra.
Ref addPipingProject(const Module& m, PyObject* directory, PyObject* projectName,
                     PyObject* studyName, PyObject* screenWidth, PyObject* screenheight);
Ref addStructureProject(const Module& m, PyObject* directory, PyObject* projectName,
                        PyObject* studyName, PyObject* screenWidth, PyObject* screenheight);
Ref removeProject(const Module& m, PyObject* projectDirectory);
// Returns None when the project file is missing or the study already exists; otherwise returns the
// new study.
Ref addStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
             PyObject* screenWidth, PyObject* screenheight, PyObject* module);
Ref addPipingStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
                   PyObject* screenWidth, PyObject* screenheight);
Ref addStructureStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
                      PyObject* screenWidth, PyObject* screenheight);
// Does nothing when the project or the study is missing.
Ref removeStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName);
// Duplicates the study, then renames the copy to copyStudyName.
Ref duplicateStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
                   PyObject* copyStudyName);

// Shared by projects and studies.

// The System.Windows.Point ((screenWidth - 300) / 2, (screenheight - 400) / 2),
// computed with the host's arithmetic on the objects given.
Ref study_position(PyObject* Point, PyObject* screenWidth, PyObject* screenheight);
}  // namespace projects
