// kvocheck's command line over the host's files.
#pragma once

#include <string>
#include <vector>

namespace kvo::check {

//   kvocheck [--language NAME] [--os CODE] [--strict] PACKAGE_FOLDER_OR_DEFINITION
// Prints one line per finding; answers 0 when clean, 1 for warnings with
// --strict, 2 for errors (and for a command line or path it cannot use).
int KvoCheckMain(const std::vector<std::u16string>& args);

}  // namespace kvo::check
