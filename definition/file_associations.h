// FILETYPEASSOCIATE: lines of the MISCELLANEOUS section.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvo {

struct FileAssociation {
  std::u16string Extension;  // always holds a "."
  std::u16string Program;
  std::u16string IconFile;  // the program when none is given
  bool UserChoice = false;

  bool operator==(const FileAssociation&) const = default;
};

// The association of a MISCELLANEOUS line; nullopt when the line has no
// FILETYPEASSOCIATE: key with a "<WITH>" after it.
std::optional<FileAssociation> ParseFileAssociation(std::u16string_view line);

}  // namespace kvo
