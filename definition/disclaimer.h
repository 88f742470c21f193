// The DISCLAIMER section: the licence or information text that the wizard's
// information screen and the Disclaimer window show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct DisclaimerSettings {
  // Every other line, trimmed, each followed by CR LF.
  std::u16string DisclaimerText;
  int DISCLAIMERTYPE = -1;  // 0 prefers the label, 1 the text box
  int TEXTTYPE = 0;         // 0 licence agreement, other information
  // The file named for the interface language, else the "DEFAULT" one.
  std::u16string fileName;

  bool HasText() const { return DisclaimerText.find_first_not_of(u" \t\r\n") != std::u16string::npos; }
};

// Reads the section's lines; `languageName` is the interface language.
DisclaimerSettings ReadDisclaimer(const std::vector<std::u16string_view>& lines, std::u16string_view languageName);

// The file's path: below the source folder, a name with a leading "\" joined
// as it is.
std::u16string DisclaimerFilePath(std::u16string_view sourceFolder, std::u16string_view fileName);

}  // namespace kvo
