/*
 * Builds the constant table of the module's public functions and turns it into module attributes
 * at import. Each row pairs a name and parameter names with a guard flag, a uniform Body and
 * docstring text. fn<body> wraps each body through adapted and call_body, so every row shares one
 * signature that takes an array of bound arguments, and it checks at compile time that the names
 * match the body's parameters. Static asserts then hold function_count and max_arity to the rows.
 * add_functions gives each row its own C entry point, which hands the row and the call's arguments
 * to invoke.
 */
#include "trelvox_core/table.hpp"

#include "inspection/inspection.hpp"
#include "models/models.hpp"
#include "projects/projects.hpp"
#include "setup/setup.hpp"
#include "solving/solving.hpp"
#include "trelvox_core/binding.hpp"
#include "product/globals.hpp"

#include <string>
#include <type_traits>
#include <utility>

namespace core {
namespace {

namespace global = product::global;

// Values for a row's guarded field, so that the rows below read as words rather than bare true and
// false.
constexpr bool guarded = true;
constexpr bool open = false;

// A subsystem's body: the module, then one borrowed argument per parameter.
template <class Body>
struct Signature;
// Matches only function pointers that return host::Ref and take const host::Module& first; any
// other body type falls to the undefined primary template and fails to compile. arity counts the
// remaining parameters, so solving::solve, with three PyObject* after the module, gives 3.
template <class... Params>
struct Signature<host::Ref (*)(const host::Module&, Params...)> {
    // A fold over an empty pack is true, so bodies with no parameters after the module, such as
    // createPipingTovix, pass.
    static_assert((std::is_same_v<Params, PyObject*> && ...),
                  "a body takes the module, then one PyObject* per parameter");
    static constexpr std::size_t arity = sizeof...(Params);
};

// Expands the index pack into separate arguments: with arity 3 this calls body(m, bound[0],
// bound[1], bound[2]). bound must hold at least that many pointers.
template <auto body, std::size_t... I>
host::Ref call_body(const host::Module& m, PyObject* const* bound, std::index_sequence<I...>) {
    (void)bound;  // unused by the bodies without parameters
    return body(m, bound[I]...);
}

// The table's Body for `body`: the bound arguments handed over one by one.
template <auto body>
host::Ref adapted(const host::Module& m, PyObject* const* bound) {
    // The sequence length is taken from the body's own type, so the number of slots read from
    // bound always equals its parameter count.
    return call_body<body>(m, bound, std::make_index_sequence<Signature<decltype(body)>::arity>{});
}

// One row: its parameter names must be as many as the body's parameters.
template <auto body>
constexpr Function fn(const char* name, std::initializer_list<const char*> params, bool guard,
                      const char* text) {
    // The table is built in a constant expression, so reaching a throw here makes its initializer
    // non-constant. A row with two names for a three-parameter body is therefore a compile error,
    // not a runtime exception.
    if (params.size() != Signature<decltype(body)>::arity)
        throw "a row's parameter names are not as many as its body's parameters";
    // params has only max_arity slots, so a longer list would write past the array in the loop
    // below.
    if (params.size() > max_arity) throw "a row with more parameters than max_arity";
    // params starts value-initialized to null pointers and is filled in list order by the loop
    // below; arity is the list's length.
    Function f{name, {}, params.size(), guard, &adapted<body>, text};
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

// A row's position is its index in entries and in add_functions, and it sets the order in which
// attributes are added. More initializers than function_count fail to compile; fewer leave
// value-initialized rows, which are rejected below.
constexpr std::array<Function, function_count> functions = {{
    fn<setup::setup_trelvox_computer>("setup_trelvox_computer",
           {"quendra_installation_directory", "trelvoxModule"}, open, setup_text),
    fn<setup::load_dll>(global::load_dll.text, {"dllname"}, guarded,
           "Load a .NET DLL from assembly name."),
    fn<setup::load_dll_c>("load_dll_c", {"dllname"}, guarded,
           "Load a C++ DLL from name.\n"
           "For internal use only."),
    fn<setup::FindSolverPaths>(global::FindSolverPaths.text, {"settings"}, open,
           "Return the path of Aster solver and PipeStress solver in the current settings json "
           "object.\n"
           "None if not defined."),
    fn<setup::FindDataProjectPaths>(global::FindDataProjectPaths.text, {"dataSources"}, open,
           "Return the path of the datas and of the projets in the current settings json object."),
    fn<models::loadTovix>(global::loadTovix.text, {"tovixFilename"}, guarded,
           "Load a toviX based on its filename.\n"
           "Return the toviX class if exists. None otherwise."),
    fn<models::saveTovix>("saveTovix", {"tovix", "tovixFilename"}, guarded,
           "Save the tovix with its filename. It will also save a fre file with the same name."),
    fn<models::getTovix>("getTovix", {"directory"}, guarded,
           "Return the first tovix filename in the directory or empty string if doesn't exist."),
    fn<models::createTovix>(global::createTovix.text, {"module"}, open,
           "For internal use."),
    fn<models::createPipingTovix>("createPipingTovix", {}, guarded,
           "Return an empty piping model with layer 0."),
    fn<models::createStructureTovix>("createStructureTovix", {}, guarded,
           "Return an empty structure model with layer 0."),
    fn<solving::solve>("solve", {"filename", "solvername", "sandbox"}, guarded,
           "Solve a piping/structure toviX with use of a solver in a sandbox or not.\n"
           "solvername can be 'Aster' or 'PipeStress'.\n"
           "The path of the selected solver must exist in Quendra's settings.\n"
           "Return a Solution object or None if invalid filename or solvername."),
    fn<solving::disposeSolution>(global::disposeSolution.text, {}, open,
           "Close the solution file and free the memory."),
    fn<solving::solvePipingModel>(global::solvePipingModel.text,
           {"tovix", "tovixFilename", "solvername", "directory"}, guarded,
           "Solve a piping toviX with use of a solver.\n"
           "solvername can be 'Aster' or 'PipeStress'.\n"
           "The path of the selected solver must exist in Quendra's settings.\n"
           "Return a Solution object."),
    fn<solving::solveStructureModel>(global::solveStructureModel.text,
           {"tovix", "tovixFilename", "directory"}, guarded,
           "Solve a structure toviX with use of a Aster solver.\n"
           "The path of Aster solver must exist in Quendra's settings.\n"
           "Return a Solution object."),
    fn<solving::PipeStressSolve>(global::PipeStressSolve.text,
           {"tovix", "tovixFilename", "directory"}, open,
           "Private method.\n"
           "Solve a tovix with PipeStress solver in directory.\n"
           "Global _PipeStress_ path exists.\n"
           "Fill the global variable _Solution_ "),
    fn<solving::AsterSolve>(global::AsterSolve.text, {"tovix", "tovixFilename", "directory"}, open,
           "Private method.\n"
           "Solve a tovix with Aster solver in directory.\n"
           "Global _Aster_ path exists.\n"
           "Fill the global variable _Solution_ "),
    fn<solving::find_first_file>(global::find_first_file.text, {"directory", "ext"}, open,
           "Return the first file with extension = ext in directory or empty string if not "
           "exists."),
    fn<solving::copyDirectoryToTemp>("copyDirectoryToTemp", {"directory"}, open,
           "Return a unic temporary directory with all the content of directory.\n"
           "Return an empty string if a problem occurs."),
    fn<inspection::inspectClass>("inspectClass", {"instance", "indent"}, guarded,
           "Return a json structure with all properties and public method of an instance or a "
           "class.\n"
           "indent = True for indented json"),
    fn<inspection::findNameSpaceAndAssembly>("findNameSpaceAndAssembly", {"className"}, guarded,
           "Return the c# namespace and assembly of a className.\n"
           "Return None if doesn't exists in Quendra installation."),
    fn<models::writeFreFile>(global::writeFreFile.text, {"tovix", "tovixFilename"}, guarded,
           "Write the fre file corresponding to the tovix in the directory with respect of the "
           "settings."),
    fn<models::createCommand>("createCommand", {"commandName", "tovix"}, guarded,
           "Create a custom command based on its name."),
    fn<models::executeCommand>("executeCommand", {"command"}, guarded,
           "Execute the custom command on current toviX. You need to save the toviX manually!"),
    fn<projects::addProjectFolder>("addProjectFolder", {"directory", "folderName"}, guarded,
           "Add a project folder in directory. Return the folder path or an empty string if "
           "already exist or problem."),
    fn<projects::removeProjectFolder>("removeProjectFolder", {"folderDirectory"}, guarded,
           "Try to remove a folder by its path."),
    fn<projects::addProject>(
        global::addProject.text,
        {"directory", "projectName", "studyName", "screenWidth", "screenheight", "module"}, open,
        "For internal use."),
    fn<projects::addPipingProject>("addPipingProject",
           {"directory", "projectName", "studyName", "screenWidth", "screenheight"}, guarded,
           "Add a project (projectName) with a piping study (studyName). Return the project "
           "directory if succed, empty string otherwise."),
    fn<projects::addStructureProject>("addStructureProject",
           {"directory", "projectName", "studyName", "screenWidth", "screenheight"}, guarded,
           "Add a project (projectName) with a structure study (studyName). Return the project "
           "directory if succed, empty string otherwise."),
    fn<projects::removeProject>("removeProject", {"projectDirectory"}, guarded,
           "Try to remove a project by its path."),
    fn<projects::addStudy>(global::addStudy.text,
           {"projectDirectory", "studyName", "screenWidth", "screenheight", "module"}, open,
           "For internal use."),
    fn<projects::addPipingStudy>("addPipingStudy",
           {"projectDirectory", "studyName", "screenWidth", "screenheight"}, guarded,
           "Add a piping study (studyName) in project (projectDirectory). Return a StudyModel "
           "if no problem or None otherwise."),
    fn<projects::addStructureStudy>("addStructureStudy",
           {"projectDirectory", "studyName", "screenWidth", "screenheight"}, guarded,
           "Add a structure study (studyName) in project (projectDirectory). Return a "
           "StudyModel if no problem or None otherwise."),
    fn<projects::removeStudy>("removeStudy", {"projectDirectory", "studyName"}, guarded,
           "Try to delete the study (studyName) in project (projectDirectory). There must be at "
           "least one study in the project."),
    fn<projects::duplicateStudy>("duplicateStudy",
           {"projectDirectory", "studyName", "copyStudyName"}, guarded,
           "Duplicate a study (studyName) in project (projectDirectory). The duplicated study "
           "will have copyStudyName as name if possible."),
}};

namespace {

// The two sizes above are kept by hand; the compiler holds them to the rows.
constexpr bool every_row_filled() {
    // Rows past the last initializer are value-initialized, so a null name means function_count is
    // larger than the list.
    for (const Function& f : functions)
        if (!f.name) return false;
    return true;
}
static_assert(every_row_filled(), "function_count is more than the rows");

// The widest row must equal max_arity exactly, so the slot count is neither too small nor padded.
// The six names of addProject make it 6.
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

// Produces one distinct instantiation per index, so c_entries[i] always calls into functions[i].
template <std::size_t... I>
constexpr std::array<Entry, function_count> entries(
    std::index_sequence<I...>) {
    return {{&entry<I>...}};
}

// Prefixes the text with a signature line and a blank line. For saveTovix this gives
// "saveTovix(tovix, tovixFilename)", a blank line, then the row's text; a row with no parameters
// gets "createPipingTovix()".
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

// Rows are added one at a time. A failure returns false at once, and the rows already set stay on
// the module.
bool add_functions(PyObject* module, PyObject* qualified_name) {
    // Function objects keep pointers to their method definitions and
    // docstrings, so these live as long as the process, past its static
    // destructors: a function may still be called from a thread at exit.
    static constexpr auto c_entries = entries(std::make_index_sequence<function_count>{});
    static auto& docs = *new std::array<std::string, function_count>;
    static std::array<PyMethodDef, function_count> defs;
    for (std::size_t i = 0; i < function_count; ++i) {
        docs[i] = docstring(functions[i]);
        // The entry's fastcall-with-keywords signature is cast through void (*)(void) to the
        // PyCFunction type. The METH_FASTCALL | METH_KEYWORDS flags tell Python to call it with
        // its real signature.
        defs[i] = PyMethodDef{functions[i].name,
                              reinterpret_cast<PyCFunction>(
                                  reinterpret_cast<void (*)(void)>(c_entries[i])),
                              METH_FASTCALL | METH_KEYWORDS, docs[i].c_str()};
        // module becomes the function's self, and qualified_name becomes its module name.
        PyObject* function = PyCFunction_NewEx(&defs[i], module, qualified_name);
        if (!function) return false;
        int status = PyObject_SetAttrString(module, functions[i].name, function);
        // The attribute holds its own reference, so ours is dropped whether or not the set
        // succeeded; on failure the exception stays set for the caller.
        Py_DECREF(function);
        if (status < 0) return false;
    }
    return true;
}

}  // namespace core
