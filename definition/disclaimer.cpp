/*
 * Reads the DISCLAIMER section in one pass, sorting each trimmed line into a language file choice,
 * a DISCLAIMERTYPE or TEXTTYPE number, or a line of text. DisclaimerFilePath then joins the chosen
 * name to the source folder.
 */
#include "definition/disclaimer.h"

#include <cmath>

#include "definition/value_forms.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr std::u16string_view kUse = u"<USE>";

// Reads the number after the key, rounded to nearest: "2.6" gives 3. A non-finite value or one of
// magnitude 32768 or more gives 0.
int NumberAfter(std::u16string_view line, size_t at, size_t keyLength) {
  const double value = LeadingNumber(line.substr(at + keyLength));
  return std::isfinite(value) && std::fabs(value) < 32768 ? static_cast<int>(std::lround(value)) : 0;
}

}  // namespace

DisclaimerSettings ReadDisclaimer(const std::vector<std::u16string_view>& lines, std::u16string_view languageName) {
  DisclaimerSettings out;
  std::u16string languageFile;
  std::u16string defaultFile;
  for (const std::u16string_view raw : lines) {
    const std::u16string_view line = TrimSpaces(raw);
    // Tested first, so a line holding "<USE>" is never read as a type key or as text. A later line
    // for the same language replaces an earlier one.
    if (const size_t at = FindNoCase(line, kUse); at != std::u16string_view::npos) {
      const std::u16string_view language = TrimSpaces(line.substr(0, at));
      const std::u16string_view file = TrimSpaces(line.substr(at + kUse.size()));
      if (EqualsNoCase(language, languageName))
        languageFile = file;
      else if (EqualsNoCase(language, u"DEFAULT"))
        defaultFile = file;
    } else if (const size_t type = FindNoCase(line, u"DISCLAIMERTYPE:"); type != std::u16string_view::npos) {
      // 15 and 9 are the lengths of "DISCLAIMERTYPE:" and "TEXTTYPE:".
      out.DISCLAIMERTYPE = NumberAfter(line, type, 15);
    } else if (const size_t text = FindNoCase(line, u"TEXTTYPE:"); text != std::u16string_view::npos) {
      out.TEXTTYPE = NumberAfter(line, text, 9);
    } else {
      out.DisclaimerText += line;
      out.DisclaimerText += u"\r\n";
    }
  }
  out.fileName = languageFile.empty() ? defaultFile : languageFile;
  return out;
}

std::u16string DisclaimerFilePath(std::u16string_view sourceFolder, std::u16string_view fileName) {
  std::u16string path(sourceFolder);
  // "C:\Src" with "lic.txt" or with "\lic.txt" gives "C:\Src\lic.txt" either way.
  if (!fileName.starts_with(u'\\')) path += u'\\';
  path += fileName;
  return path;
}

}  // namespace kvo
