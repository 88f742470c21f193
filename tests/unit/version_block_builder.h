// Builds VS_VERSIONINFO blocks laid out as resource compilers write them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/version_resource.h"

namespace kvo::test {

class VersionBlockBuilder {
 public:
  // Packed below as major << 16 | minor and build << 16 | revision; {2, 5, 0, 7} gives 0x00020005
  // and 0x00000007.
  FileVersionInfo version{1, 2, 3, 4};
  std::vector<VersionTranslation> translations{{0x0409, 0x04B0}};
  // String table key ("040904B0") and its strings.
  std::vector<std::pair<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>> tables;

  Bytes Build() const {
    Bytes fixed;
    // Thirteen DWORDs, so the fixed part is always 52 bytes, the size the version resource test
    // counts on to find the first child.
    for (const uint32_t v : {0xFEEF04BDu, 0x00010000u, uint32_t(version.major) << 16 | version.minor,
                             uint32_t(version.build) << 16 | version.revision, 0u, 0u, 0x3Fu, 0u, 4u, 1u, 0u, 0u, 0u})
      AppendDword(fixed, v);

    std::vector<Bytes> stringTables;
    for (const auto& [key, strings] : tables) {
      std::vector<Bytes> children;
      for (const auto& [name, text] : strings) children.push_back(Node(name, true, TextValue(text), {}));
      stringTables.push_back(Node(key, true, {}, children));
    }
    Bytes translationValue;
    for (const auto& t : translations) {
      AppendWord(translationValue, t.language);
      AppendWord(translationValue, t.codePage);
    }
    std::vector<Bytes> top;
    // StringFileInfo is left out when no table is given, while VarFileInfo with its Translation
    // value is always written.
    if (!tables.empty()) top.push_back(Node(u"StringFileInfo", true, {}, stringTables));
    top.push_back(Node(u"VarFileInfo", true, {}, {Node(u"Translation", false, translationValue, {})}));
    return Node(u"VS_VERSION_INFO", false, fixed, top);
  }

 private:
  // Little-endian: low byte first.
  static void AppendWord(Bytes& b, uint16_t v) {
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
  }
  static void AppendDword(Bytes& b, uint32_t v) {
    AppendWord(b, v & 0xFFFF);
    AppendWord(b, v >> 16);
  }
  static void Pad(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
  }
  static Bytes TextValue(const std::u16string& text) {
    Bytes b;
    for (const char16_t c : text) AppendWord(b, c);
    AppendWord(b, 0);
    return b;
  }
  // A node is a 6-byte header of total length, value length and type, then the key in UTF-16 with
  // its terminator padded to 4 bytes, the value, and each child after padding. For the root, 6
  // header bytes plus 32 bytes of VS_VERSION_INFO and terminator make 38, padded to 40.
  static Bytes Node(const std::u16string& key, bool isText, const Bytes& value, const std::vector<Bytes>& children) {
    Bytes b(6, 0);
    for (const char16_t c : key) AppendWord(b, c);
    AppendWord(b, 0);
    Pad(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const auto& child : children) {
      Pad(b);
      b.insert(b.end(), child.begin(), child.end());
    }
    // A text value's length counts UTF-16 units and a binary one bytes: Editor Setup with its
    // terminator is 26 bytes and length 13.
    const uint16_t valueLength = static_cast<uint16_t>(isText ? value.size() / 2 : value.size());
    // Lengths are filled in last, once the node and all its children are appended.
    b[0] = b.size() & 0xFF, b[1] = b.size() >> 8;
    b[2] = valueLength & 0xFF, b[3] = valueLength >> 8;
    b[4] = isText ? 1 : 0;
    return b;
  }
};

}  // namespace kvo::test
