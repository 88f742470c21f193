// The one value the engine keeps for itself between runs: where the last
// installation log went.
#pragma once

#include <string_view>

namespace kvo {

struct RunContext;

inline constexpr std::u16string_view kLogPointerKey = u"SOFTWARE\\KVO Setup";
inline constexpr std::u16string_view kLogPointerValue = u"LastInstallLogPath";

// Notes whether the key exists (it is never created) and, when it does,
// clears the value. Errors are ignored.
void ResetLastLogPointer(RunContext& ctx);

}  // namespace kvo
