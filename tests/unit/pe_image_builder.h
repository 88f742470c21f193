// Builds small PE images with a version resource, laid out as linkers do:
// headers, then one ".rsrc" section holding the resource tree.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/resources.h"

namespace kvo::test {

// The public fields are set first; Build then returns the whole image, with the resource section
// placed after 0x200 bytes of headers.
class PeImageBuilder {
 public:
  // Switches the machine, the optional-header magic and its size (240 instead of 224 bytes) to
  // their PE32+ values.
  bool pe32Plus = false;
  // The resource type at the root of the tree; 16 is the version type, and tests use 3 to show
  // that other types are not read as a version.
  uint32_t resourceType = 16;
  // Language id and version block of each language, in id order.
  std::vector<std::pair<uint16_t, Bytes>> versions;

  Bytes Build() const {
    // The PE header sits at 0x40, and the single section at RVA 0x1000 and file offset 0x200; the
    // headers are padded with zeros up to 0x200.
    constexpr uint32_t kPeHeader = 0x40, kSectionRva = 0x1000, kSectionOffset = 0x200;
    const uint32_t optionalSize = pe32Plus ? 240 : 224;
    const Bytes section = ResourceSection(kSectionRva);

    Bytes b(kSectionOffset, 0);
    b[0] = 'M', b[1] = 'Z';
    // Offset 60 of the MZ header points to the PE header.
    Put(b, 60, kPeHeader, 4);
    Put(b, kPeHeader, 0x00004550, 4);
    const uint32_t coff = kPeHeader + 4;
    Put(b, coff, pe32Plus ? 0x8664 : 0x014C, 2);
    Put(b, coff + 2, 1, 2);  // one section
    Put(b, coff + 16, optionalSize, 2);
    const uint32_t optional = coff + 20;
    Put(b, optional, pe32Plus ? 0x20B : 0x10B, 2);
    // The data directories follow 96 (PE32) or 112 (PE32+) bytes into the optional header, and the
    // four bytes before them hold their count.
    const uint32_t directories = optional + (pe32Plus ? 112 : 96);
    Put(b, directories - 4, 16, 4);
    // The resource directory is the third 8-byte entry, hence +16. For PE32: coff 0x44, optional
    // 0x58, directories 0xB8, RVA at 0xC8.
    Put(b, directories + 16, kSectionRva, 4);
    Put(b, directories + 20, static_cast<uint32_t>(section.size()), 4);
    // The section header follows the optional header: its name, virtual size, RVA, raw size and
    // raw offset.
    const uint32_t header = optional + optionalSize;
    for (size_t i = 0; i < 5; ++i) b[header + i] = ".rsrc"[i];
    Put(b, header + 8, static_cast<uint32_t>(section.size()), 4);
    Put(b, header + 12, kSectionRva, 4);
    Put(b, header + 16, static_cast<uint32_t>(section.size()), 4);
    Put(b, header + 20, kSectionOffset, 4);
    b.insert(b.end(), section.begin(), section.end());
    return b;
  }

 private:
  // Writes size bytes little-endian, first growing the buffer if it is too short.
  static void Put(Bytes& b, size_t at, uint32_t value, int size) {
    if (b.size() < at + size) b.resize(at + size);
    for (int k = 0; k < size; ++k) b[at + k] = static_cast<uint8_t>(value >> (8 * k));
  }
  // Writes a 16-byte directory header whose ID-entry count is at +14, followed by 8-byte entries
  // of id and offset; the named-entry count stays zero.
  static void Directory(Bytes& b, size_t at, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    Put(b, at + 14, static_cast<uint32_t>(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
      Put(b, at + 16 + 8 * i, entries[i].first, 4);
      Put(b, at + 20 + 8 * i, entries[i].second, 4);
    }
  }

  // Root (the type), name 1, the languages, their data entries, the blocks.
  Bytes ResourceSection(uint32_t sectionRva) const {
    // The high bit marks an entry's offset as a subdirectory rather than a data entry.
    constexpr uint32_t kSubdirectory = 0x80000000u;
    // The root and the name directory each take 16 + 8 bytes for their single entry, so the name
    // directory starts at 24 and the language directory at 48.
    const uint32_t nameDir = 24, languageDir = 48;
    // The 16-byte data entries follow the language directory, and the version blocks follow them.
    const uint32_t dataEntries = languageDir + 16 + 8 * static_cast<uint32_t>(versions.size());
    uint32_t data = dataEntries + 16 * static_cast<uint32_t>(versions.size());
    Bytes b;
    Directory(b, 0, {{resourceType, kSubdirectory | nameDir}});
    Directory(b, nameDir, {{1, kSubdirectory | languageDir}});
    std::vector<std::pair<uint32_t, uint32_t>> languages;
    for (size_t i = 0; i < versions.size(); ++i) {
      const uint32_t entry = dataEntries + 16 * static_cast<uint32_t>(i);
      languages.emplace_back(versions[i].first, entry);
      // Each data entry gives its block's RVA, section RVA plus offset, and its size.
      Put(b, entry, sectionRva + data, 4);
      Put(b, entry + 4, static_cast<uint32_t>(versions[i].second.size()), 4);
      // Zero-pads up to the block's offset before appending it.
      b.resize(data);
      b.insert(b.end(), versions[i].second.begin(), versions[i].second.end());
      // The next block starts at a 4-byte boundary; for example, a size of 0x12D gives 0x130.
      data = static_cast<uint32_t>((b.size() + 3) & ~3u);
    }
    // Written last, once every entry offset is known.
    Directory(b, languageDir, languages);
    return b;
  }
};

}  // namespace kvo::test
