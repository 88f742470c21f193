/*
 * Parses the uninstaller's command line into UninstallSwitches and writes the clean-up helper's.
 * ReadUninstallSwitches first checks for the clean-up form, whose quoted paths are all it reads.
 * Otherwise it peels switch tokens off the front and then the back of the trimmed text, and
 * whatever remains is the definition path once unquoted. Take sets the flags, QuotedTexts and
 * Unquoted take quotes away, and CleanupArguments writes the form that the clean-up branch reads
 * back.
 */
#include "uninstaller/uninstall_switches.h"

#include "platform/text.h"

namespace kvo {

namespace {

// A lone "/" is not a switch, but any longer token starting with one is, known or not. An unknown
// switch is therefore still peeled off the path, and Take then ignores it.
bool IsSwitch(std::u16string_view token) { return token.size() > 1 && token.front() == u'/'; }

void Take(UninstallSwitches& s, std::u16string_view token) {
  if (EqualsNoCase(token, u"/AUTO")) s.automatic = true;
  // /NS sets automatic as well, so a silent run never stops at the confirmation question.
  if (EqualsNoCase(token, u"/NS")) s.silent = s.automatic = true;
  if (EqualsNoCase(token, u"/NR")) s.keepRegistry = true;
  if (EqualsNoCase(token, kElevatedSwitch)) s.elevatedCopy = true;
  if (EqualsNoCase(token, kInnerSwitch)) s.inner = s.automatic = true;
  if (EqualsNoCase(token, kPermissionToolSwitch)) s.writePermissionTool = true;
}

// Strips a pair of enclosing quotes, or only the opening one when the closing quote is missing:
// "C:\P\KVOun.dat gives C:\P\KVOun.dat.
std::u16string_view Unquoted(std::u16string_view text) {
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') return text.substr(1, text.size() - 2);
  if (!text.empty() && text.front() == u'"') return text.substr(1);
  return text;
}

// The quoted texts of `text`, in order; unquoted text between them is passed over.
std::vector<std::u16string> QuotedTexts(std::u16string_view text) {
  std::vector<std::u16string> texts;
  for (size_t open = text.find(u'"'); open != std::u16string_view::npos; open = text.find(u'"', open)) {
    const size_t close = text.find(u'"', open + 1);
    // An opening quote with no closing one ends the search, so the text after it is dropped.
    if (close == std::u16string_view::npos) break;
    texts.emplace_back(text.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return texts;
}

}  // namespace

UninstallSwitches ReadUninstallSwitches(std::u16string_view arguments) {
  UninstallSwitches s;
  std::u16string_view rest = TrimSpaces(arguments);
  // The clean-up switch must stand alone or be followed by a space, so a longer word that merely
  // starts with it is not taken as one.
  if (StartsWithNoCase(rest, kCleanupSwitch) &&
      (rest.size() == kCleanupSwitch.size() || rest[kCleanupSwitch.size()] == u' ')) {
    std::vector<std::u16string> paths = QuotedTexts(rest.substr(kCleanupSwitch.size()));
    // With no quoted path there is nothing to clean up, and the switches come back empty,
    // definition path included.
    if (paths.empty()) return s;
    // The first quoted text is the file and the rest are the folders: /KVOCLEANUP "a.exe" "D1"
    // "D2" gives file a.exe and folders D1 then D2.
    CleanupRequest request{std::move(paths.front()), {}};
    request.folders.assign(std::make_move_iterator(paths.begin() + 1), std::make_move_iterator(paths.end()));
    s.cleanup = std::move(request);
    return s;
  }
  // A path never holds " /", so every such token is a switch.
  for (;;) {
    const size_t space = rest.find(u' ');
    const std::u16string_view token = rest.substr(0, space);
    if (!IsSwitch(token)) break;
    Take(s, token);
    rest = TrimSpaces(space == std::u16string_view::npos ? std::u16string_view{} : rest.substr(space));
  }
  // Then the loop works from the end. For "C:\P\KVOun.dat" /AUTO /NR, the front loop stops at the
  // quoted path, and this loop takes /NR, then /AUTO, and leaves the quoted path.
  for (;;) {
    const size_t space = rest.rfind(u' ');
    const std::u16string_view token = space == std::u16string_view::npos ? rest : rest.substr(space + 1);
    if (!IsSwitch(token)) break;
    Take(s, token);
    rest = TrimSpaces(space == std::u16string_view::npos ? std::u16string_view{} : rest.substr(0, space));
  }
  s.definitionPath = TrimSpaces(Unquoted(rest));
  return s;
}

std::u16string CleanupArguments(const CleanupRequest& request) {
  std::u16string text(kCleanupSwitch);
  text += u" \"" + request.file + u"\"";
  for (const auto& folder : request.folders) text += u" \"" + folder + u"\"";
  return text;
}

}  // namespace kvo
