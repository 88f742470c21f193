/*
 * Clears the last-log value under the local machine root only when its key already exists, and
 * records in the session whether it does.
 */
#include "engine/log_pointer.h"

#include "startup/run_context.h"

namespace kvo {

void ResetLastLogPointer(RunContext& ctx) {
  auto& registry = ctx.platform.registry;
  ctx.session.LogPointerKeyExists = registry.KeyExists(RegistryRoot::LocalMachine, kLogPointerKey, RegistryView::Default);
  if (ctx.session.LogPointerKeyExists)
    registry.SetString(RegistryRoot::LocalMachine, kLogPointerKey, kLogPointerValue, u"", RegistryView::Default);
}

}  // namespace kvo
