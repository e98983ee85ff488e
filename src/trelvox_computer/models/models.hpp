// Model documents, the solver input file writer and custom commands.
#pragma once

#include "host/host.hpp"

namespace models {
using host::Args;
using host::Module;
using host::Ref;

Ref loadTovix(const Module& m, Args a);
Ref saveTovix(const Module& m, Args a);
Ref getTovix(const Module& m, Args a);
Ref createTovix(const Module& m, Args a);
Ref createPipingTovix(const Module& m, Args a);
Ref createStructureTovix(const Module& m, Args a);
Ref writeFreFile(const Module& m, Args a);
Ref createCommand(const Module& m, Args a);
Ref executeCommand(const Module& m, Args a);
}  // namespace models
