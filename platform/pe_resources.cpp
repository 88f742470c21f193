#include "platform/pe_resources.h"

#include <algorithm>
#include <cstdint>

namespace kvo {

namespace {

constexpr uint32_t kVersionType = 16;
constexpr uint32_t kVersionName = 1;
// The system's order on an English system: neutral, then US English, then
// the first language there is.
constexpr uint32_t kNeutralLanguage = 0;
constexpr uint32_t kUsEnglish = 0x0409;
constexpr uint32_t kHighBit = 0x80000000u;

// Bounds-checked little-endian reads; a read past the end fails the whole
// lookup, never the process.
class Image {
 public:
  explicit Image(const Bytes& bytes) : bytes_(bytes) {}

  std::optional<uint32_t> Read(uint64_t at, unsigned size) const {
    if (at + size > bytes_.size()) return std::nullopt;
    uint32_t value = 0;
    for (unsigned k = size; k-- > 0;) value = (value << 8) | bytes_[static_cast<size_t>(at) + k];
    return value;
  }

  // The file offset of a relative virtual address, by the section that holds it.
  std::optional<uint64_t> OffsetOf(uint32_t rva) const {
    for (uint32_t i = 0; i < sectionCount_; ++i) {
      const uint64_t header = sections_ + 40ull * i;
      const auto virtualSize = Read(header + 8, 4), address = Read(header + 12, 4);
      const auto rawSize = Read(header + 16, 4), rawOffset = Read(header + 20, 4);
      if (!virtualSize || !address || !rawSize || !rawOffset) return std::nullopt;
      const uint32_t span = std::max(*virtualSize, *rawSize);
      if (rva >= *address && rva - *address < span) return uint64_t{*rawOffset} + (rva - *address);
    }
    return std::nullopt;
  }

  // The resource directory's relative address, once the headers are read.
  std::optional<uint32_t> ResourceRva() {
    if (bytes_.size() < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') return std::nullopt;
    const auto peHeader = Read(60, 4);
    if (!peHeader || Read(*peHeader, 4) != 0x00004550u) return std::nullopt;  // "PE\0\0"
    const uint64_t coff = *peHeader + 4;
    const auto sectionCount = Read(coff + 2, 2), optionalSize = Read(coff + 16, 2);
    if (!sectionCount || !optionalSize) return std::nullopt;
    const uint64_t optional = coff + 20;
    const auto magic = Read(optional, 2);
    if (magic != 0x10Bu && magic != 0x20Bu) return std::nullopt;
    const uint64_t directories = optional + (magic == 0x10Bu ? 96 : 112);
    const auto directoryCount = Read(directories - 4, 4);
    if (!directoryCount || *directoryCount < 3) return std::nullopt;
    sectionCount_ = *sectionCount;
    sections_ = optional + *optionalSize;
    const auto rva = Read(directories + 2 * 8, 4);
    if (!rva || *rva == 0) return std::nullopt;
    return rva;
  }

  // The entry of directory `directory` (a file offset) with numeric name
  // `id`; with `orFirst`, the first entry when none has that name.
  std::optional<uint32_t> Entry(uint64_t directory, uint32_t id, bool orFirst) const {
    const auto named = Read(directory + 12, 2), numbered = Read(directory + 14, 2);
    if (!named || !numbered) return std::nullopt;
    std::optional<uint32_t> first;
    for (uint32_t i = 0; i < *named + *numbered; ++i) {
      const uint64_t entry = directory + 16 + 8ull * i;
      const auto name = Read(entry, 4), target = Read(entry + 4, 4);
      if (!name || !target) return std::nullopt;
      if (!first) first = target;
      if (!(*name & kHighBit) && *name == id) return target;
    }
    return orFirst ? first : std::nullopt;
  }

  Bytes Slice(uint64_t at, uint32_t size) const {
    return Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  size_t Size() const { return bytes_.size(); }

 private:
  const Bytes& bytes_;
  uint32_t sectionCount_ = 0;
  uint64_t sections_ = 0;
};

}  // namespace

std::optional<Bytes> ResourceOfImage(const Bytes& bytes, uint32_t type, uint32_t name) {
  Image image(bytes);
  const auto rva = image.ResourceRva();
  if (!rva) return std::nullopt;
  const auto root = image.OffsetOf(*rva);
  if (!root) return std::nullopt;

  // Type, then name, then language; the first two levels must be directories,
  // the third a data entry.
  const auto types = image.Entry(*root, type, false);
  if (!types || !(*types & kHighBit)) return std::nullopt;
  const auto names = image.Entry(*root + (*types & ~kHighBit), name, false);
  if (!names || !(*names & kHighBit)) return std::nullopt;
  const uint64_t languages = *root + (*names & ~kHighBit);
  auto language = image.Entry(languages, kNeutralLanguage, false);
  if (!language) language = image.Entry(languages, kUsEnglish, true);
  if (!language || (*language & kHighBit)) return std::nullopt;

  const uint64_t dataEntry = *root + *language;
  const auto dataRva = image.Read(dataEntry, 4), dataSize = image.Read(dataEntry + 4, 4);
  if (!dataRva || !dataSize) return std::nullopt;
  const auto data = image.OffsetOf(*dataRva);
  if (!data || *data + *dataSize > image.Size()) return std::nullopt;
  return image.Slice(*data, *dataSize);
}

std::optional<Bytes> VersionBlockOfImage(const Bytes& image) {
  return ResourceOfImage(image, kVersionType, kVersionName);
}

}  // namespace kvo
