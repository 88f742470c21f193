// LINKS lines read into link items.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

struct LinkItem {
  std::u16string Target;  // "<UNINSTALLPROGRAM>" stands for the installed uninstaller
  std::u16string Location;
  std::u16string Name;
  std::u16string Arguments;
  std::u16string IconFile;
  std::u16string IconIndex;
  std::u16string ShowCommand = u"5";  // "3" maximised, "5" normal, "7" minimised
  bool NoUac = false;

  bool operator==(const LinkItem&) const = default;
};

// A web address: a target that begins with "HTTP" or "WWW.".
bool IsWebTarget(std::u16string_view target);

// The link of a LINKS line; nullopt for a line without "<LOCATION>" and a
// later "<NAME>".
std::optional<LinkItem> ParseLinkLine(std::u16string_view line);

// Reads the LINKS section into ctx.records (without the "<UPGRADEFOLDER>"
// lines while no previous installation was found).
void ReadLinkLines(RunContext& ctx);

}  // namespace kvo
