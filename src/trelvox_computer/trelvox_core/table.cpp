#include "trelvox_core/table.hpp"

#include "inspection/inspection.hpp"
#include "models/models.hpp"
#include "projects/projects.hpp"
#include "setup/setup.hpp"
#include "solving/solving.hpp"
#include "trelvox_core/binding.hpp"

#include <string>
#include <utility>

namespace core {
namespace {

constexpr bool guarded = true;
constexpr bool open = false;

constexpr Function fn(const char* name, std::initializer_list<const char*> params, bool guard,
                      Body body, const char* text) {
    if (params.size() > max_arity) throw "a row with more parameters than max_arity";
    Function f{name, {}, params.size(), guard, body, text};
    std::size_t i = 0;
    for (const char* p : params) f.params[i++] = p;
    return f;
}

constexpr const char* setup_text =
    "Setup the Trelvox Computer by defining its installation's directory and the module to "
    "use.\n"
    "Example : \n"
    "\n"
    "   import trelvox_computer as cc\n"
    "   valid = cc.setup_trelvox_computer(\"C:\\Program Files\\Trelvox\\Quendra 20XX.Y\", "
    "cc.TrelvoxModule.Quendra)\n"
    "\n"
    "Return True if the directory exists.\n"
    "\n"
    "trelvoxModule can be:\n"
    "- cc.TrelvoxModule.All\n"
    "- cc.TrelvoxModule.Quendra\n"
    "- cc.TrelvoxModule.Zorvane";

}  // namespace

constexpr std::array<Function, function_count> functions = {{
    fn("setup_trelvox_computer", {"quendra_installation_directory", "trelvoxModule"}, open,
       setup::setup_trelvox_computer, setup_text),
    fn("load_dll", {"dllname"}, guarded, setup::load_dll, "Load a .NET DLL from assembly name."),
    fn("load_dll_c", {"dllname"}, guarded, setup::load_dll_c,
       "Load a C++ DLL from name.\nFor internal use only."),
    fn("FindSolverPaths", {"settings"}, open, setup::FindSolverPaths,
       "Return the path of Aster solver and PipeStress solver in the current settings json "
       "object.\nNone if not defined."),
    fn("FindDataProjectPaths", {"dataSources"}, open, setup::FindDataProjectPaths,
       "Return the path of the datas and of the projets in the current settings json object."),
    fn("loadTovix", {"tovixFilename"}, guarded, models::loadTovix,
       "Load a toviX based on its filename.\nReturn the toviX class if exists. None otherwise."),
    fn("saveTovix", {"tovix", "tovixFilename"}, guarded, models::saveTovix,
       "Save the tovix with its filename. It will also save a fre file with the same name."),
    fn("getTovix", {"directory"}, guarded, models::getTovix,
       "Return the first tovix filename in the directory or empty string if doesn't exist."),
    fn("createTovix", {"module"}, open, models::createTovix, "For internal use."),
    fn("createPipingTovix", {}, guarded, models::createPipingTovix,
       "Return an empty piping model with layer 0."),
    fn("createStructureTovix", {}, guarded, models::createStructureTovix,
       "Return an empty structure model with layer 0."),
    fn("solve", {"filename", "solvername", "sandbox"}, guarded, solving::solve,
       "Solve a piping/structure toviX with use of a solver in a sandbox or not.\n"
       "solvername can be 'Aster' or 'PipeStress'.\n"
       "The path of the selected solver must exist in Quendra's settings.\n"
       "Return a Solution object or None if invalid filename or solvername."),
    fn("disposeSolution", {}, open, solving::disposeSolution,
       "Close the solution file and free the memory."),
    fn("solvePipingModel", {"tovix", "tovixFilename", "solvername", "directory"}, guarded,
       solving::solvePipingModel,
       "Solve a piping toviX with use of a solver.\n"
       "solvername can be 'Aster' or 'PipeStress'.\n"
       "The path of the selected solver must exist in Quendra's settings.\n"
       "Return a Solution object."),
    fn("solveStructureModel", {"tovix", "tovixFilename", "directory"}, guarded,
       solving::solveStructureModel,
       "Solve a structure toviX with use of a Aster solver.\n"
       "The path of Aster solver must exist in Quendra's settings.\n"
       "Return a Solution object."),
    fn("_PipeStressSolve", {"tovix", "tovixFilename", "directory"}, open,
       solving::PipeStressSolve,
       "Private method.\nSolve a tovix with PipeStress solver in directory.\n"
       "Global _PipeStress_ path exists.\nFill the global variable _Solution_ "),
    fn("_AsterSolve", {"tovix", "tovixFilename", "directory"}, open, solving::AsterSolve,
       "Private method.\nSolve a tovix with Aster solver in directory.\n"
       "Global _Aster_ path exists.\nFill the global variable _Solution_ "),
    fn("find_first_file", {"directory", "ext"}, open, solving::find_first_file,
       "Return the first file with extension = ext in directory or empty string if not "
       "exists."),
    fn("copyDirectoryToTemp", {"directory"}, open, solving::copyDirectoryToTemp,
       "Return a unic temporary directory with all the content of directory.\n"
       "Return an empty string if a problem occurs."),
    fn("inspectClass", {"instance", "indent"}, guarded, inspection::inspectClass,
       "Return a json structure with all properties and public method of an instance or a "
       "class.\nindent = True for indented json"),
    fn("findNameSpaceAndAssembly", {"className"}, guarded, inspection::findNameSpaceAndAssembly,
       "Return the c# namespace and assembly of a className.\n"
       "Return None if doesn't exists in Quendra installation."),
    fn("writeFreFile", {"tovix", "tovixFilename"}, guarded, models::writeFreFile,
       "Write the fre file corresponding to the tovix in the directory with respect of the "
       "settings."),
    fn("createCommand", {"commandName", "tovix"}, guarded, models::createCommand,
       "Create a custom command based on its name."),
    fn("executeCommand", {"command"}, guarded, models::executeCommand,
       "Execute the custom command on current toviX. You need to save the toviX manually!"),
    fn("addProjectFolder", {"directory", "folderName"}, guarded, projects::addProjectFolder,
       "Add a project folder in directory. Return the folder path or an empty string if "
       "already exist or problem."),
    fn("removeProjectFolder", {"folderDirectory"}, guarded, projects::removeProjectFolder,
       "Try to remove a folder by its path."),
    fn("addProject",
       {"directory", "projectName", "studyName", "screenWidth", "screenheight", "module"}, open,
       projects::addProject, "For internal use."),
    fn("addPipingProject",
       {"directory", "projectName", "studyName", "screenWidth", "screenheight"}, guarded,
       projects::addPipingProject,
       "Add a project (projectName) with a piping study (studyName). Return the project "
       "directory if succed, empty string otherwise."),
    fn("addStructureProject",
       {"directory", "projectName", "studyName", "screenWidth", "screenheight"}, guarded,
       projects::addStructureProject,
       "Add a project (projectName) with a structure study (studyName). Return the project "
       "directory if succed, empty string otherwise."),
    fn("removeProject", {"projectDirectory"}, guarded, projects::removeProject,
       "Try to remove a project by its path."),
    fn("addStudy", {"projectDirectory", "studyName", "screenWidth", "screenheight", "module"},
       open, projects::addStudy, "For internal use."),
    fn("addPipingStudy", {"projectDirectory", "studyName", "screenWidth", "screenheight"},
       guarded, projects::addPipingStudy,
       "Add a piping study (studyName) in project (projectDirectory). Return a StudyModel if "
       "no problem or None otherwise."),
    fn("addStructureStudy", {"projectDirectory", "studyName", "screenWidth", "screenheight"},
       guarded, projects::addStructureStudy,
       "Add a structure study (studyName) in project (projectDirectory). Return a StudyModel "
       "if no problem or None otherwise."),
    fn("removeStudy", {"projectDirectory", "studyName"}, guarded, projects::removeStudy,
       "Try to delete the study (studyName) in project (projectDirectory). There must be at "
       "least one study in the project."),
    fn("duplicateStudy", {"projectDirectory", "studyName", "copyStudyName"}, guarded,
       projects::duplicateStudy,
       "Duplicate a study (studyName) in project (projectDirectory). The duplicated study "
       "will have copyStudyName as name if possible."),
}};

namespace {

// The two sizes above are kept by hand; the compiler holds them to the rows.
constexpr bool every_row_filled() {
    for (const Function& f : functions)
        if (!f.name) return false;
    return true;
}
static_assert(every_row_filled(), "function_count is more than the rows");

constexpr std::size_t widest_row() {
    std::size_t widest = 0;
    for (const Function& f : functions) widest = f.arity > widest ? f.arity : widest;
    return widest;
}
static_assert(widest_row() == max_arity, "max_arity is the widest row's parameter count");

// One C entry point per row, so that each function object's `self` can stay
// the module itself while the row is still known.
template <std::size_t I>
PyObject* entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return invoke(functions[I], module, args, nargs, kwnames);
}

using Entry = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

template <std::size_t... I>
constexpr std::array<Entry, function_count> entries(
    std::index_sequence<I...>) {
    return {{&entry<I>...}};
}

std::string docstring(const Function& f) {
    std::string doc = f.name;
    doc += '(';
    for (std::size_t i = 0; i < f.arity; ++i) {
        if (i) doc += ", ";
        doc += f.params[i];
    }
    doc += ")\n\n";
    doc += f.text;
    return doc;
}

}  // namespace

bool add_functions(PyObject* module, PyObject* qualified_name) {
    // Function objects keep pointers to their method definitions and
    // docstrings, so these live as long as the process, past its static
    // destructors: a function may still be called from a thread at exit.
    static constexpr auto c_entries = entries(std::make_index_sequence<function_count>{});
    static auto& docs = *new std::array<std::string, function_count>;
    static std::array<PyMethodDef, function_count> defs;
    for (std::size_t i = 0; i < function_count; ++i) {
        docs[i] = docstring(functions[i]);
        defs[i] = PyMethodDef{functions[i].name,
                              reinterpret_cast<PyCFunction>(
                                  reinterpret_cast<void (*)(void)>(c_entries[i])),
                              METH_FASTCALL | METH_KEYWORDS, docs[i].c_str()};
        PyObject* function = PyCFunction_NewEx(&defs[i], module, qualified_name);
        if (!function) return false;
        int status = PyObject_SetAttrString(module, functions[i].name, function);
        Py_DECREF(function);
        if (status < 0) return false;
    }
    return true;
}

}  // namespace core
