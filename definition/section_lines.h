// The lines of a record section as its reader takes them.
#pragma once

#include <string_view>
#include <vector>

#include "definition/setup_definition.h"

namespace kvo {

struct RunContext;

// The lines strictly inside `section`; none when a marker is missing. When
// start-up found no earlier installation to upgrade, the lines that name
// "<UPGRADEFOLDER>" are dropped from the definition first (they stay as
// empty lines).
std::vector<std::u16string_view> SectionLinesToRead(RunContext& ctx, Section section);

}  // namespace kvo
