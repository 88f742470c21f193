// A definition line with its upper-cased twin: tags and keys are found without
// regard to case, values are cut from the line as written.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace kvo {

class TaggedLine {
 public:
  static constexpr size_t npos = std::u16string::npos;

  // The line is trimmed of spaces first.
  explicit TaggedLine(std::u16string_view line) : text_(TrimSpaces(line)), upper_(ToUpper(text_)) {}

  std::u16string_view Text() const { return text_; }
  const std::u16string& Upper() const { return upper_; }

  size_t Find(std::u16string_view upperTag, size_t from = 0) const { return upper_.find(upperTag, from); }

  // The text from `from` up to `to` (npos: the end), trimmed of spaces.
  std::u16string Between(size_t from, size_t to = npos) const {
    if (from >= text_.size()) return {};
    return std::u16string(TrimSpaces(text_.substr(from, to == npos || to < from ? npos : to - from)));
  }

 private:
  std::u16string_view text_;
  std::u16string upper_;
};

}  // namespace kvo
