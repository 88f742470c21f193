/*
 * Looks up a number in a fixed table of four English texts. The context is not read, so the result
 * does not depend on the loaded language.
 */
#include "definition/language_text.h"

#include <array>
#include <utility>

namespace kvo {

namespace {

constexpr std::array<std::pair<int, std::u16string_view>, 4> kEnglish{{
    {entry::kWelcome, u"Welcome to %1"},
    {entry::kFilesMissing,
     u"Setup Error! This setup program could not access one or more of the files it needed. If you received "
     u"this program as a .ZIP file, make sure you EXTRACT all of the files to the same folder before running "
     u"Setup."},
    {entry::kNoPreviousInstallation,
     u"Error: No previous installation could be found to upgrade. This installation is an upgrade for prior "
     u"versions and no such version could be found."},
    {entry::kOsNotSupported, u"This program is not compatible with your version of Windows and cannot be installed."},
}};

}  // namespace

std::u16string LanguageText(const RunContext&, int number) {
  // The search is linear; an unknown number gives an empty string.
  for (const auto& [n, text] : kEnglish)
    if (n == number) return std::u16string(text);
  return {};
}

}  // namespace kvo
