// The module's namespace, name by name: every global that the module's code
// reads or writes is declared here once, so that a misspelt one does not
// compile.  Each is read from the namespace at its use (host::Module), so a
// script that rebinds one is seen at once.  The module's initialisation
// defines them in the order of this file: imports, the enumeration, the
// state, then the functions.
#pragma once

#include "host/host.hpp"
#include "product/product.hpp"

namespace product::global {

using host::Global;

// --- imports -------------------------------------------------------------

// from enum import Enum
inline constexpr Global Enum{"Enum"};

// import <name>, each; `os` is also read by the host's helpers.
using host::global::os;
inline constexpr Global clr{"clr"};
inline constexpr Global ctypes{"ctypes"};
inline constexpr Global pythoncom{"pythoncom"};
inline constexpr Global json{"json"};
inline constexpr Global threading{"threading"};
inline constexpr Global shutil{"shutil"};
inline constexpr Global tempfile{"tempfile"};
inline constexpr Global uuid{"uuid"};
inline constexpr const Global* modules[] = {&os,        &clr,    &ctypes,   &pythoncom, &json,
                                            &threading, &shutil, &tempfile, &uuid};

// --- the enumeration ---------------------------------------------------

// class TrelvoxModule(Enum), members from product::enumeration.
inline constexpr Global TrelvoxModule{cls::TrelvoxModule};

// --- state ---------------------------------------------------------------

// What set-up and the solves leave for the later calls, with its value at
// import.
struct State : Global {
    enum class Initial { False, None, EmptyList, Text };
    constexpr State(const char* name, Initial initial, const char* text = nullptr)
        : Global{name}, initial(initial), text_value(text) {}
    Initial initial;
    const char* text_value;  // the initial text, for Initial::Text
};
using Initial = State::Initial;

inline constexpr State validSetup{"_validSetup_", Initial::False};
inline constexpr State settingsPath{"_settingsPath_", Initial::Text, settings_file::settings};
inline constexpr State dataSourcesPath{"_dataSourcesPath_", Initial::Text,
                                       settings_file::data_sources};
inline constexpr State CultureInfo{"_CultureInfo_", Initial::None};
inline constexpr State exePath{"_exePath_", Initial::None};
inline constexpr State dllPath{"_dllPath_", Initial::None};
inline constexpr State Aster{"_Aster_", Initial::None};
inline constexpr State PipeStress{"_PipeStress_", Initial::None};
inline constexpr State dlls{"_dlls_", Initial::EmptyList};
inline constexpr State Solution{"_Solution_", Initial::None};
inline constexpr State dataPath{"_dataPath_", Initial::None};
inline constexpr State projectPath{"_projectPath_", Initial::None};
inline constexpr State Application{"_Application_", Initial::None};
inline constexpr State commandController{"_commandController_", Initial::None};
inline constexpr State tempDirectory{"_tempDirectory_", Initial::None};
inline constexpr const State* state[] = {
    &validSetup, &settingsPath, &dataSourcesPath, &CultureInfo, &exePath,
    &dllPath,    &Aster,        &PipeStress,      &dlls,        &Solution,
    &dataPath,   &projectPath,  &Application,     &commandController, &tempDirectory};

// --- builtins ------------------------------------------------------------

// Called like any other global: the namespace first, then the builtins.
// `print` is also the host's (Module::print).
using host::global::print;
inline constexpr Global open{"open"};
inline constexpr Global int_{"int"};

// --- the module's functions ----------------------------------------------

// Those that other functions call through the namespace, so that a script
// that rebinds one is seen; their rows in the function table take these
// names.
inline constexpr Global load_dll{"load_dll"};
inline constexpr Global FindSolverPaths{"FindSolverPaths"};
inline constexpr Global FindDataProjectPaths{"FindDataProjectPaths"};
inline constexpr Global loadTovix{"loadTovix"};
inline constexpr Global createTovix{"createTovix"};
inline constexpr Global writeFreFile{"writeFreFile"};
inline constexpr Global solvePipingModel{"solvePipingModel"};
inline constexpr Global solveStructureModel{"solveStructureModel"};
inline constexpr Global disposeSolution{"disposeSolution"};
inline constexpr Global PipeStressSolve{"_PipeStressSolve"};
inline constexpr Global AsterSolve{"_AsterSolve"};
inline constexpr Global find_first_file{"find_first_file"};
inline constexpr Global addProject{"addProject"};
inline constexpr Global addStudy{"addStudy"};

}  // namespace product::global
