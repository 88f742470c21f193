// The engine's own message box with an OK button.
#pragma once

#include <string_view>

namespace kvo {

struct RunContext;

// Shows `text` under the application title and waits; returns 1 (OK).
int MsgBoxCustom(RunContext& ctx, std::u16string_view text);

}  // namespace kvo
