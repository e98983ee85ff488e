// Model documents, the solver input file writer and custom commands.
#pragma once

#include "host/host.hpp"

namespace models {
using host::Module;
using host::Ref;

// Each takes the Module whose namespace holds the state and globals it reads; the PyObject
// arguments are borrowed, and the returned Ref owns a new reference.
Ref loadTovix(const Module& m, PyObject* tovixFilename);
Ref saveTovix(const Module& m, PyObject* tovix, PyObject* tovixFilename);
Ref getTovix(const Module& m, PyObject* directory);
Ref createTovix(const Module& m, PyObject* module);
Ref createPipingTovix(const Module& m);
Ref createStructureTovix(const Module& m);
Ref writeFreFile(const Module& m, PyObject* tovix, PyObject* tovixFilename);
Ref createCommand(const Module& m, PyObject* commandName, PyObject* tovix);
Ref executeCommand(const Module& m, PyObject* command);
}  // namespace models
