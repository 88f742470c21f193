// The one owner of a run's state, passed explicitly to every step.
#pragma once

#include "definition/setup_definition.h"
#include "definition/setup_settings.h"
#include "platform/platform.h"
#include "startup/run_hooks.h"
#include "startup/session_state.h"

namespace kvo {

struct RunContext {
  explicit RunContext(Platform& p) : platform(p) {}

  Platform& platform;
  SessionState session;
  SetupDefinition definition;
  SetupSettings settings;
  RunHooks hooks;
};

}  // namespace kvo
