// The texts of the interface language, by entry number, with the chosen
// language's name, font and character set.
#pragma once

#include <map>
#include <string>

namespace kvo {

struct LanguageTable {
  std::map<int, std::u16string> texts;
  std::u16string name;
  std::u16string font;
  std::u16string alternativeFont;
  int fontClass = 0;
  int charset = 1;
  std::u16string series;
  // Some checks compose a fuller English text instead of the entry.
  bool EnglishInUse = false;

  // A missing entry is an empty text.
  std::u16string Text(int entry) const {
    const auto it = texts.find(entry);
    return it == texts.end() ? std::u16string() : it->second;
  }
};

}  // namespace kvo
