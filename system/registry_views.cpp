/*
 * Picks a registry view from settings and the OS; statements reach the 64-bit view only when both
 * 64-bit settings hold.
 */
#include "system/registry_views.h"

#include "startup/run_context.h"

namespace kvo {

RegistryView InstallationView(const RunContext& ctx) {
  return ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs ? RegistryView::Bits64 : RegistryView::Default;
}

RegistryView StatementView(const RunContext& ctx) {
  return ctx.settings.PROCESSREGISTRYAS64BIT ? InstallationView(ctx) : RegistryView::Default;
}

}  // namespace kvo
