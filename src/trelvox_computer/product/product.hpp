// The suite as the module sees it: assembly files, .NET namespaces, classes
// and members, the settings documents and the settings that shape the
// solver input.  Every other file names the suite only through these.
#pragma once

namespace product {

// Assembly files in the installation ("Extensions", then the installation
// directory) and the native PIPESTRESS library.
namespace assembly {
inline constexpr const char* sdk = "Trelvox.SDK.dll";
inline constexpr const char* core = "Trelvox.Quendra.Core.dll";
inline constexpr const char* project = "Trelvox.Quendra.Project.dll";
inline constexpr const char* pipestress = "Trelvox.PipeStress.Core.dll";
inline constexpr const char* aster = "Trelvox.Aster.Core.dll";
inline constexpr const char* helper = "Trelvox.Helper.dll";  // only loaded
inline constexpr const char* pipestress_native = "Trelvox.PipeStress.lib";
}  // namespace assembly

// The installation's folder of assemblies, looked in before the
// installation directory itself.
inline constexpr const char* extensions_folder = "Extensions";

// The installation that set-up is given (named in the set-up guard's
// message).
inline constexpr char installation[] = "Quendra";

// The settings documents (JSON) the suite keeps for the machine.
namespace settings_file {
inline constexpr const char* settings =
    "C:\\ProgramData\\Trelvox\\Quendra\\Settings\\Quendra.settings";
inline constexpr const char* data_sources =
    "C:\\ProgramData\\Trelvox\\Quendra\\Settings\\DataSources.settings";
}  // namespace settings_file

// The solvers a script names when it solves a piping model.
namespace solver {
inline constexpr char aster[] = "Aster";
inline constexpr char pipestress[] = "PipeStress";
}  // namespace solver

// File endings: models, load cases (the solvers' input beside a model),
// projects.
namespace ending {
inline constexpr const char* tovix = ".tovix";
inline constexpr const char* thf = ".thf";
inline constexpr const char* project = ".project";
}  // namespace ending

// .NET namespaces, imported like modules once their assembly is loaded.
namespace space {
inline constexpr const char* sdk = "Trelvox.SDK";
inline constexpr const char* core = "Trelvox.Quendra.Core";
inline constexpr const char* project = "Trelvox.Quendra.Project";
inline constexpr const char* pipestress = "Trelvox.PipeStress.Core";
inline constexpr const char* aster = "Trelvox.Aster.Core";
inline constexpr const char* globalization = "System.Globalization";
inline constexpr const char* threading = "System.Threading";
inline constexpr const char* windows = "System.Windows";
}  // namespace space

// The .NET framework assembly that holds the System namespaces.
inline constexpr const char* mscorlib = "mscorlib";

// The culture the suite formats and parses in.
inline constexpr const char* culture = "en-US";

// Classes, by namespace.
namespace cls {
// System.Globalization, System.Threading, System.Windows
inline constexpr const char* CultureInfo = "CultureInfo";
inline constexpr const char* Thread = "Thread";
inline constexpr const char* Point = "Point";
// Trelvox.SDK
inline constexpr const char* TrelvoxApplication = "TrelvoxApplication";
inline constexpr const char* TrelvoxClassInspector = "TrelvoxClassInspector";
inline constexpr const char* TrelvoxModule = "TrelvoxModule";  // .NET enumeration
// Trelvox.Quendra.Core
inline constexpr const char* Model = "Model";
inline constexpr const char* Layer = "Layer";
inline constexpr const char* PSLibrary = "PSLibrary";
inline constexpr const char* CustomCommand = "CustomCommand";
inline constexpr const char* CommandController = "CommandController";
inline constexpr const char* PipingCode = "PipingCode";
inline constexpr const char* StructureCode = "StructureCode";
inline constexpr const char* Solution = "Solution";
// Trelvox.Quendra.Project
inline constexpr const char* ProjectViewModel = "ProjectViewModel";
// Trelvox.PipeStress.Core, Trelvox.Aster.Core
inline constexpr const char* PipeStressSolver = "PipeStressSolver";
inline constexpr const char* AsterSolver = "AsterSolver";
}  // namespace cls

// Members (methods, properties, enumeration members), by class.
namespace member {
// System.Threading.Thread
inline constexpr const char* CurrentThread = "CurrentThread";
inline constexpr const char* CurrentCulture = "CurrentCulture";
inline constexpr const char* CurrentUICulture = "CurrentUICulture";
// TrelvoxModule (.NET)
inline constexpr const char* Quendra = "Quendra";
inline constexpr const char* Zorvane = "Zorvane";
// TrelvoxApplication and its settings controller
inline constexpr const char* GetSettingsController = "GetSettingsController";
inline constexpr const char* GetSettingValue = "GetSettingValue";
// TrelvoxClassInspector (class-level)
inline constexpr const char* ExportObjectToJson = "ExportObjectToJson";
inline constexpr const char* FindNamespaceAndAssemblyFromClassName =
    "FindNamespaceAndAssemblyFromClassName";
inline constexpr const char* Item1 = "Item1";
inline constexpr const char* Item2 = "Item2";
// Model and Layer
inline constexpr const char* LoadFromFile = "LoadFromFile";  // also ProjectViewModel
inline constexpr const char* SaveToFile = "SaveToFile";
inline constexpr const char* Layers = "Layers";
inline constexpr const char* Add = "Add";
inline constexpr const char* WriteFreFile = "WriteFreFile";
inline constexpr const char* CalculationCode = "CalculationCode";
// PSLibrary (class-level)
inline constexpr const char* Initialize = "Initialize";
// CustomCommand
inline constexpr const char* NeedToReloadModelAfterCommand = "NeedToReloadModelAfterCommand";
inline constexpr const char* NeedToSaveModelAfterCommand = "NeedToSaveModelAfterCommand";
// CommandController
inline constexpr const char* SetApplication = "SetApplication";
inline constexpr const char* model = "model";
inline constexpr const char* AddCommand = "AddCommand";
// Solution and both solvers
inline constexpr const char* Dispose = "Dispose";
inline constexpr const char* IgnoreWarnings = "IgnoreWarnings";
inline constexpr const char* Run = "Run";
inline constexpr const char* GetAnalysisModel = "GetAnalysisModel";
inline constexpr const char* BuildAnalysisModel = "BuildAnalysisModel";
// ProjectViewModel
inline constexpr const char* CreateNewProject = "CreateNewProject";
inline constexpr const char* GetStudy = "GetStudy";
inline constexpr const char* AddEmptyStudy = "AddEmptyStudy";
inline constexpr const char* SetCurrentStudy = "SetCurrentStudy";
inline constexpr const char* DeleteCurrentStudy = "DeleteCurrentStudy";
inline constexpr const char* DuplicateCurrentStudy = "DuplicateCurrentStudy";
inline constexpr const char* GetCurrentStudyName = "GetCurrentStudyName";
inline constexpr const char* RenameCurrentStudy = "RenameCurrentStudy";
}  // namespace member

// The module's own enumeration of the suite's modules: the SDK's
// TrelvoxModule (cls::TrelvoxModule) with "All" before its members.
namespace enumeration {
struct Member {
    const char* name;
    int value;
};
inline constexpr Member members[] = {{"All", -1}, {member::Quendra, 0}, {member::Zorvane, 1}};
}  // namespace enumeration

// The settings document (JSON): families of sub-families of settings, each
// with a "Name"; the solver paths are settings of the "PATH" sub-family.
namespace settings {
inline constexpr const char* Families = "Families";
inline constexpr const char* SubFamilies = "SubFamilies";
inline constexpr const char* Settings = "Settings";
inline constexpr const char* Name = "Name";
inline constexpr const char* Value = "Value";
inline constexpr const char* PATH = "PATH";
// Where each solver's program is: family, then setting.
inline constexpr const char* aster_family = "ASTER";
inline constexpr const char* aster_path = "WINDOWS SOLVER PATH";
inline constexpr const char* pipestress_family = "PIPESTRESS";
inline constexpr const char* pipestress_path = "SOLVER PATH";
}  // namespace settings

// The data sources document (JSON).
namespace data_sources {
inline constexpr const char* CurrentDatasDirectory = "CurrentDatasDirectory";
inline constexpr const char* CurrentProjectsDirectory = "CurrentProjectsDirectory";
}  // namespace data_sources

// The PIPESTRESS input (.fre) options, as the settings controller holds
// them: section, then key.
namespace fre {
inline constexpr const char* pipestress = "PIPESTRESS";
inline constexpr const char* quendra = "QUENDRA";
inline constexpr const char* MaxFieldLength = "MAX FIELD LENGTH";
inline constexpr const char* RotationUnits = "ROTATION UNITS";
inline constexpr const char* Degrees = "Degrees";            // rotation option 1
inline constexpr const char* Milliradians = "Milliradians";  // rotation option 2
inline constexpr const char* RestraintsInline = "GENERATE RESTRAINTS INLINE";
inline constexpr const char* DlcsInline = "GENERATE DLCS INLINE";
inline constexpr const char* IndiInline = "GENERATE INDI INLINE";
inline constexpr const char* ImperialNotation = "USE IMPERIAL NOTATION";
// A model's input is "<model name>.fre" beside it, else this file there.
inline constexpr const char* extension = ".fre";
inline constexpr const char* fallback = "conception.fre";
}  // namespace fre

}  // namespace product
