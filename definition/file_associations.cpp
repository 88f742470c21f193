/*
 * Parses a FILETYPEASSOCIATE: line into an extension, a program, an icon file and a user-choice
 * flag by locating the key and its tags with TaggedLine.
 */
#include "definition/file_associations.h"

#include "definition/tagged_line.h"

namespace kvo {

std::optional<FileAssociation> ParseFileAssociation(std::u16string_view line) {
  constexpr std::u16string_view kKey = u"FILETYPEASSOCIATE:";
  const TaggedLine tagged(line);
  const size_t key = tagged.Find(kKey);
  if (key == TaggedLine::npos) return std::nullopt;
  const size_t with = tagged.Find(u"<WITH>", key);
  if (with == TaggedLine::npos) return std::nullopt;
  const size_t icon = tagged.Find(u"<ICON>", with);
  const size_t choice = tagged.Find(u"<USERCHOICE>", with);
  const auto between = [&](size_t from, size_t to) { return tagged.Between(from, to); };

  FileAssociation a;
  a.Extension = between(key + kKey.size(), with);
  if (icon != std::u16string::npos) {
    // 6 is the length of both "<WITH>" and "<ICON>".
    a.Program = between(with + 6, icon);
    // A "<USERCHOICE>" before "<ICON>" does not end the icon file's text.
    a.IconFile = between(icon + 6, choice != std::u16string::npos && choice > icon ? choice : std::u16string::npos);
  } else {
    a.Program = between(with + 6, choice);
    a.IconFile = a.Program;
  }
  // "txt" becomes ".txt"; any text already holding a dot is kept as it is.
  if (a.Extension.find(u'.') == std::u16string::npos) a.Extension.insert(0, u".");
  a.UserChoice = choice != std::u16string::npos;
  return a;
}

}  // namespace kvo
