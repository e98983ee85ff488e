// Project folders, projects and their studies.
#pragma once

#include "host/host.hpp"

namespace projects {
using host::Args;
using host::Module;
using host::Ref;

Ref addProjectFolder(const Module& m, Args a);
Ref removeProjectFolder(const Module& m, Args a);
Ref addProject(const Module& m, Args a);
Ref addPipingProject(const Module& m, Args a);
Ref addStructureProject(const Module& m, Args a);
Ref removeProject(const Module& m, Args a);
Ref addStudy(const Module& m, Args a);
Ref addPipingStudy(const Module& m, Args a);
Ref addStructureStudy(const Module& m, Args a);
Ref removeStudy(const Module& m, Args a);
Ref duplicateStudy(const Module& m, Args a);

// Shared by projects and studies.

// The System.Windows.Point ((screenWidth - 300) / 2, (screenheight - 400) / 2),
// computed with the host's arithmetic on the objects given.
Ref study_position(PyObject* Point, PyObject* screenWidth, PyObject* screenheight);
}  // namespace projects
