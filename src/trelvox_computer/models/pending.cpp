// Not built yet: each function raises NotImplementedError.
#include "models/models.hpp"

namespace models {

// The message is the function's own name, so a script that catches NotImplementedError can tell
// which call is unavailable; no argument is read.
Ref loadTovix(const Module&, Args) { host::raise(PyExc_NotImplementedError, "loadTovix"); }
Ref saveTovix(const Module&, Args) { host::raise(PyExc_NotImplementedError, "saveTovix"); }
Ref getTovix(const Module&, Args) { host::raise(PyExc_NotImplementedError, "getTovix"); }
Ref createTovix(const Module&, Args) { host::raise(PyExc_NotImplementedError, "createTovix"); }
Ref createPipingTovix(const Module&, Args) { host::raise(PyExc_NotImplementedError, "createPipingTovix"); }
Ref createStructureTovix(const Module&, Args) { host::raise(PyExc_NotImplementedError, "createStructureTovix"); }
// None of the option reads, library checks or file removal happen here; calling it only raises.
Ref writeFreFile(const Module&, Args) { host::raise(PyExc_NotImplementedError, "writeFreFile"); }
Ref createCommand(const Module&, Args) { host::raise(PyExc_NotImplementedError, "createCommand"); }
Ref executeCommand(const Module&, Args) { host::raise(PyExc_NotImplementedError, "executeCommand"); }

}  // namespace models
