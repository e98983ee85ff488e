// Rules for working the suite that more than one subsystem follows, each
// written once here.
#pragma once

#include "host/host.hpp"

namespace product {

// os.path.exists(path), with `os` looked up now.
bool exists(const host::Module& m, PyObject* path);

// The module's own load_dll(assembly), looked up now.
void load(const host::Module& m, const char* assembly);

// clr.AddReference of the .NET framework assembly that holds the System
// namespaces.
void reference_framework(const host::Module& m);

// The file name the suite gives what `path` names: its last component with
// the last extension cut, + `ending` (".fre" for a model, ".project" for a
// project directory).
host::Ref named_after(const host::Module& m, PyObject* path, const char* ending);

// A model's PIPESTRESS input in `directory`: "<model name>.fre", or
// "conception.fre" there when that does not exist.
host::Ref fre_file(const host::Module& m, PyObject* directory, PyObject* model_file);

// A new path in the system's temporary folder, named by a random UUID.
host::Ref temp_path(const host::Module& m);

// The calling thread formats and parses in the set-up culture
// (`_CultureInfo_`); `Thread` is System.Threading.Thread.
void use_culture(const host::Module& m, PyObject* Thread);

// The SDK's module enumeration member `kind` (a member:: name), the assembly
// loaded first.
host::Ref module_kind(const host::Module& m, const char* kind);

}  // namespace product
