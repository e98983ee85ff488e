#include "trelvox_core/function.hpp"

namespace core {

void guard(const host::Module& module) {
    if (!host::truth(module.get("_validSetup_").get()))
        host::raise(PyExc_OSError,
                    "Invalid setup! Please call 'from trelvox_computer import "
                    "setup_trelvox_computer' and set up with Quendra installation directory.");
}

}  // namespace core
