// Reading version resources (VS_VERSIONINFO blocks): the fixed file version
// and the string tables, with the lookup rules of the system's VerQueryValue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources.h"

namespace kvo {

struct FileVersionInfo {
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
};

struct VersionTranslation {
  uint16_t language = 0;
  uint16_t codePage = 0;
};

class VersionResource {
 public:
  // nullopt when `block` is not a well-formed version resource.
  static std::optional<VersionResource> Parse(const Bytes& block);

  std::optional<FileVersionInfo> FileVersion() const;
  // The first entry of "\VarFileInfo\Translation".
  std::optional<VersionTranslation> FirstTranslation() const;
  // The text at a sub-block path such as "\StringFileInfo\040904B0\Comments",
  // matched without regard to case and cut at its first NUL.
  std::optional<std::u16string> QueryString(std::u16string_view subBlock) const;

 private:
  struct Node {
    std::u16string key;
    bool isText = false;
    Bytes value;
    std::vector<Node> children;
  };
  const Node* Find(std::u16string_view subBlock) const;

  Node root_;
};

// The file version of the file at `path`; nullopt when it has none.
std::optional<FileVersionInfo> ReadFileVersion(const Resources& resources, std::u16string_view path);

// The string table key of a translation: four hexadecimal digits of the
// language, then four of the code page ("040904B0").
std::u16string TranslationKey(const VersionTranslation& t);

}  // namespace kvo
