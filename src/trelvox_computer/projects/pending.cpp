// Not built yet: each function raises NotImplementedError.
#include "projects/projects.hpp"

namespace projects {

// This overload takes Args and is separate from the PyObject* form declared in projects.hpp; the
// error message is the function's own name.
Ref addProjectFolder(const Module&, Args) { host::raise(PyExc_NotImplementedError, "addProjectFolder"); }
Ref removeProjectFolder(const Module&, Args) { host::raise(PyExc_NotImplementedError, "removeProjectFolder"); }
Ref addProject(const Module&, Args) { host::raise(PyExc_NotImplementedError, "addProject"); }
Ref addPipingProject(const Module&, Args) { host::raise(PyExc_NotImplementedError, "addPipingProject"); }
Ref addStructureProject(const Module&, Args) { host::raise(PyExc_NotImplementedError, "addStructureProject"); }
Ref removeProject(const Module&, Args) { host::raise(PyExc_NotImplementedError, "removeProject"); }
// The same pattern holds for the study functions here: each raises NotImplementedError with its
// own name as the message.
Ref addStudy(const Module&, Args) { host::raise(PyExc_NotImplementedError, "addStudy"); }
Ref addPipingStudy(const Module&, Args) { host::raise(PyExc_NotImplementedError, "addPipingStudy"); }
Ref addStructureStudy(const Module&, Args) { host::raise(PyExc_NotImplementedError, "addStructureStudy"); }
Ref removeStudy(const Module&, Args) { host::raise(PyExc_NotImplementedError, "removeStudy"); }
Ref duplicateStudy(const Module&, Args) { host::raise(PyExc_NotImplementedError, "duplicateStudy"); }

}  // namespace projects
