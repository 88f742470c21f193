// The Disclaimer window: the licence or information text of the DISCLAIMER
// section, which the user must agree to before the install goes on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dialogs.h"

namespace kvo {

struct RunContext;

// DisclaimerUseBy.
enum class DisclaimerUse { Text = 0, File = 1 };

// The shortest text that the text box takes whatever the type.
inline constexpr size_t kDisclaimerLabelLimit = 525;

// Whether the text goes to the label rather than the text box. A text that
// does not fit the label still goes to the text box (the window measures it).
bool DisclaimerPrefersLabel(int disclaimerType, size_t length, DisclaimerUse use);

// The file read line by line, each line followed by CR LF; nullopt when it
// cannot be read.
std::optional<std::u16string> ReadDisclaimerFile(RunContext& ctx, std::u16string_view path);

// What the window shows for `text`.
DisclaimerWindow DisclaimerView(const RunContext& ctx, std::u16string text, DisclaimerUse use);

// Shows the window modally and returns when the user has agreed and pressed
// "Start Install". Cancel discards the log and ends the run with 22; the close
// box ends it with 22 unless an exit code is set; an unreadable file ends it
// with 26.
void ShowDisclaimer(RunContext& ctx, DisclaimerUse use, std::u16string_view dFullFileToOpen);

// The DISCLAIMER section's text or the language's file, when there is one,
// shown in an interactive run; a named file that is missing is passed over.
void ShowDisclaimerIfAny(RunContext& ctx);

}  // namespace kvo
