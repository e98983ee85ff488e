// The studies of a project, through a view model loaded afresh each call.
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

// D joined with D's last component, last extension cut, + ".project".
Ref project_file(const Module& m, PyObject* projectDirectory) {
    Ref file = product::named_after(m, projectDirectory, product::ending::project);
    return m.os_path("join", projectDirectory, file);
}

// A view model holding the project, or an empty Ref when its project file
// does not exist.
Ref load_project(const Module& m, PyObject* ProjectViewModel, PyObject* projectDirectory) {
    Ref projectFile = project_file(m, projectDirectory);
    if (!product::exists(m, projectFile.get())) return Ref();
    Ref viewModel = host::call(ProjectViewModel, Py_None);
    host::call_method(viewModel.get(), mem::LoadFromFile, projectFile);
    return viewModel;
}

// The view model, with `studyName` the current study, or an empty Ref when
// the project or the study is missing.
Ref select_study(const Module& m, PyObject* ProjectViewModel, PyObject* projectDirectory,
                 PyObject* studyName) {
    Ref viewModel = load_project(m, ProjectViewModel, projectDirectory);
    if (!viewModel) return Ref();
    Ref study = host::call_method(viewModel.get(), mem::GetStudy, studyName);
    if (host::equal(study.get(), Py_None)) return Ref();
    host::call_method(viewModel.get(), mem::SetCurrentStudy, studyName);
    return viewModel;
}

// addPipingStudy / addStructureStudy: the module's addStudy, looked up now,
// with the SDK's module selector `kind`.
Ref add_study_of_kind(const Module& m, PyObject* projectDirectory, PyObject* studyName,
                      PyObject* screenWidth, PyObject* screenheight, const char* kind) {
    Ref module = product::module_kind(m, kind);
    return m.call(global::addStudy, projectDirectory, studyName, screenWidth, screenheight,
                  module);
}

}  // namespace

// No guard of its own: load_dll applies it first.
Ref addStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
             PyObject* screenWidth, PyObject* screenheight, PyObject* module) {
    product::load(m, asm_::project);
    Ref ProjectViewModel = m.import_from(space::project, cls::ProjectViewModel);
    Ref Point = m.import_from(space::windows, cls::Point);
    Ref viewModel = load_project(m, ProjectViewModel.get(), projectDirectory);
    if (!viewModel) return host::none();
    Ref existing = host::call_method(viewModel.get(), mem::GetStudy, studyName);
    if (host::not_equal(existing.get(), Py_None)) return host::none();
    Ref position = study_position(Point.get(), screenWidth, screenheight);
    host::call_method(viewModel.get(), mem::AddEmptyStudy, position, module, studyName);
    return host::call_method(viewModel.get(), mem::GetStudy, studyName);
}

Ref addPipingStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
                   PyObject* screenWidth, PyObject* screenheight) {
    return add_study_of_kind(m, projectDirectory, studyName, screenWidth, screenheight,
                             mem::Quendra);
}

Ref addStructureStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
                      PyObject* screenWidth, PyObject* screenheight) {
    return add_study_of_kind(m, projectDirectory, studyName, screenWidth, screenheight,
                             mem::Zorvane);
}

// Whether the last study may go is the product's call, not ours.
Ref removeStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName) {
    product::load(m, asm_::project);
    Ref ProjectViewModel = m.import_from(space::project, cls::ProjectViewModel);
    Ref viewModel = select_study(m, ProjectViewModel.get(), projectDirectory, studyName);
    if (!viewModel) return host::none();
    host::call_method(viewModel.get(), mem::DeleteCurrentStudy);
    return host::none();
}

// The product names the copy; it is renamed only if the product accepts
// copyStudyName, and is not undone otherwise.
Ref duplicateStudy(const Module& m, PyObject* projectDirectory, PyObject* studyName,
                   PyObject* copyStudyName) {
    product::load(m, asm_::helper);
    product::load(m, asm_::project);
    Ref ProjectViewModel = m.import_from(space::project, cls::ProjectViewModel);
    Ref viewModel = select_study(m, ProjectViewModel.get(), projectDirectory, studyName);
    if (!viewModel) return host::none();
    host::call_method(viewModel.get(), mem::DuplicateCurrentStudy);
    Ref newStudyName = host::call_method(viewModel.get(), mem::GetCurrentStudyName);
    host::call_method(viewModel.get(), mem::SetCurrentStudy, newStudyName);
    host::call_method(viewModel.get(), mem::RenameCurrentStudy, copyStudyName);
    return host::none();
}

}  // namespace projects
