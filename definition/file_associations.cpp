#include "definition/file_associations.h"

#include "platform/text.h"

namespace kvo {

std::optional<FileAssociation> ParseFileAssociation(std::u16string_view line) {
  constexpr std::u16string_view kKey = u"FILETYPEASSOCIATE:";
  const std::u16string_view trimmed = TrimSpaces(line);
  const std::u16string upper = ToUpper(trimmed);
  const size_t key = upper.find(kKey);
  if (key == std::u16string::npos) return std::nullopt;
  const size_t with = upper.find(u"<WITH>", key);
  if (with == std::u16string::npos) return std::nullopt;
  const size_t icon = upper.find(u"<ICON>", with);
  const size_t choice = upper.find(u"<USERCHOICE>", with);
  const auto between = [&](size_t from, size_t to) {
    return std::u16string(TrimSpaces(trimmed.substr(from, to == std::u16string::npos ? to : to - from)));
  };

  FileAssociation a;
  a.Extension = between(key + kKey.size(), with);
  if (icon != std::u16string::npos) {
    a.Program = between(with + 6, icon);
    a.IconFile = between(icon + 6, choice != std::u16string::npos && choice > icon ? choice : std::u16string::npos);
  } else {
    a.Program = between(with + 6, choice);
    a.IconFile = a.Program;
  }
  if (a.Extension.find(u'.') == std::u16string::npos) a.Extension.insert(0, u".");
  a.UserChoice = choice != std::u16string::npos;
  return a;
}

}  // namespace kvo
