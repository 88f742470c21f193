// The registry view a run works in: the engine is a 32-bit program, so the
// 64-bit view is chosen only for a 64-bit install on 64-bit Windows.
#pragma once

#include "platform/registry.h"

namespace kvo {

struct RunContext;

// INSTALLAS64BIT on a 64-bit system.
RegistryView InstallationView(const RunContext& ctx);

// The registry statements' view: PROCESSREGISTRYAS64BIT as well.
RegistryView StatementView(const RunContext& ctx);

}  // namespace kvo
