// The settings parser: the single-line settings of the definition read into
// SetupSettings, in two passes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "definition/setup_settings.h"

namespace kvo {

struct RunContext;

enum class SettingsPass { First = 0, Second = 1 };

// Reads every key of the pass's sections, or stops the run (exit code 2)
// with the message of the faulty value.
void ParseSettings(RunContext& ctx, SettingsPass pass);

// Where `key` stands in the upper-cased line: at its start, or anywhere
// where no other letter or digit runs into it ("UNINSTDIAG:" does not hold
// "INSTDIAG:"); npos when it does not.
size_t FindKey(std::u16string_view upperLine, std::u16string_view key, bool atStart);

// TYPE: values; nullopt for any other text, which leaves the type as it is.
std::optional<InstallType> InstallTypeFromValue(std::u16string_view value, std::u16string_view switchText);

// The AUTO style resolved for the running Windows version.
void ResolveAutoGuiStyle(SetupSettings& settings, int majorVersion, int minorVersion);

// OPENURLINSTALL: with "<RANDOM>n": the address stays with a chance of one in
// n; `fraction` is the random draw from [0, 1). nullopt when n is no 16-bit
// integer.
std::optional<std::u16string> RandomUrlChoice(std::u16string_view value, double fraction);

}  // namespace kvo
