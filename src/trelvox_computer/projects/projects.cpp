// Project folders and projects on disk.
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"
#include "projects/projects.hpp"

namespace projects {
namespace {

namespace asm_ = product::assembly;
namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;
namespace global = product::global;

// (size - box) / 2: subtraction, then true division, as the host does them.
Ref centred(PyObject* size, long box) {
    Ref extent = host::integer(box);
    Ref two = host::integer(2);
    Ref rest = host::subtract(size, extent.get());
    return host::true_divide(rest.get(), two.get());
}

// Whether the path's last component, trailing separators aside, is "." or
// "..", or the path is a file-system root.  Anchored to the working
// directory (which the removal moves to the parent), such a path would
// empty the working directory, its parent or the whole disk: rm refuses
// them, and so does the removal.
bool names_dot_or_root(const Module& m, PyObject* given) {
    Ref path = m.os("fspath", given);
    Ref parts = m.os_path("split", path);
    Ref tail = host::at(parts.get(), 1);
    if (!host::truth(tail.get())) {  // trailing separators, or a root
        Ref head = host::at(parts.get(), 0);
        if (host::equal(head.get(), path.get())) return true;
        parts = m.os_path("split", head);
        tail = host::at(parts.get(), 1);
    }
    const bool bytes = host::is_bytes(tail.get());
    for (const char* dots : {".", ".."}) {
        Ref dot = bytes ? host::bytes(dots) : host::text(dots);
        if (host::equal(tail.get(), dot.get())) return true;
    }
    return false;
}

// Deletes the directory tree at `given`, leaving the working directory in
// its parent.  Failures inside are dropped; the caller tests the path.
Ref remove_tree(const Module& m, PyObject* given) {
    if (!host::truth(m.os_path("exists", given).get())) return host::none();
    if (!host::truth(m.os_path("isdir", given).get())) return host::none();
    try {
        if (names_dot_or_root(m, given)) return host::none();
        // A relative path is anchored before the working directory moves:
        // otherwise rmtree would resolve it from the parent and delete
        // another tree than the one just tested, or nothing.
        Ref p = Ref::borrow(given);
        if (!host::truth(m.os_path("isabs", p).get())) p = m.os_path("join", m.os("getcwd"), p);
        Ref parentDirectory = m.os_path("dirname", p);
        m.os("chdir", parentDirectory);
        host::call_method(m.get(global::shutil).get(), "rmtree", p);
    } catch (const host::Error&) {
        if (!host::discard_if_exception()) throw;
    }
    return host::none();
}

// addPipingProject / addStructureProject: the module's addProject, looked up
// now, with the SDK's module selector `kind`.
Ref add_project_of_kind(const Module& m, PyObject* directory, PyObject* projectName,
                        PyObject* studyName, PyObject* screenWidth, PyObject* screenheight,
                        const char* kind) {
    Ref module = product::module_kind(m, kind);
    return m.call(global::addProject, directory, projectName, studyName, screenWidth,
                  screenheight, module);
}

}  // namespace

Ref study_position(PyObject* Point, PyObject* screenWidth, PyObject* screenheight) {
    Ref x = centred(screenWidth, 300);
    Ref y = centred(screenheight, 400);
    return host::call(Point, x, y);
}

Ref addProjectFolder(const Module& m, PyObject* directory, PyObject* folderName) {
    Ref folder = m.os_path("join", directory, folderName);
    if (product::exists(m, folder.get())) return host::text("");
    m.os("makedirs", folder);
    return folder;
}

Ref removeProjectFolder(const Module& m, PyObject* folderDirectory) {
    return remove_tree(m, folderDirectory);
}

// No guard of its own: before set-up the directory is made, then load_dll
// refuses.
Ref addProject(const Module& m, PyObject* directory, PyObject* projectName, PyObject* studyName,
               PyObject* screenWidth, PyObject* screenheight, PyObject* module) {
    Ref projectDirectory = m.os_path("join", directory, projectName);
    if (product::exists(m, projectDirectory.get())) return host::text("");
    m.os("makedirs", projectDirectory);
    product::load(m, asm_::project);
    Ref ProjectViewModel = m.import_from(space::project, cls::ProjectViewModel);
    Ref Point = m.import_from(space::windows, cls::Point);
    Ref viewModel = host::call(ProjectViewModel.get(), Py_None);
    Ref position = study_position(Point.get(), screenWidth, screenheight);
    host::call_method(viewModel.get(), mem::CreateNewProject, projectDirectory, position,
                      host::text(""), studyName, module);
    return projectDirectory;
}

Ref addPipingProject(const Module& m, PyObject* directory, PyObject* projectName,
                     PyObject* studyName, PyObject* screenWidth, PyObject* screenheight) {
    return add_project_of_kind(m, directory, projectName, studyName, screenWidth, screenheight,
                               mem::Quendra);
}

Ref addStructureProject(const Module& m, PyObject* directory, PyObject* projectName,
                        PyObject* studyName, PyObject* screenWidth, PyObject* screenheight) {
    return add_project_of_kind(m, directory, projectName, studyName, screenWidth, screenheight,
                               mem::Zorvane);
}

Ref removeProject(const Module& m, PyObject* projectDirectory) {
    return remove_tree(m, projectDirectory);
}

}  // namespace projects
