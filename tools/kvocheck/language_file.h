// The language file that the engine carries as its resource 20, built into
// the checker from the same source.
#pragma once

#include "platform/resources.h"

namespace kvo::check {

Bytes EngineLanguageFile();

}  // namespace kvo::check
