/*
 * Parses a raw version-resource block into a tree of Node values and answers queries against that
 * tree. Parse hands the whole block to VersionResourceParser, which reads each node's six-byte
 * header, its NUL-ended key, its value and its 4-byte-aligned children recursively, rejecting
 * anything that runs past its parent's end or nests deeper than kMaxDepth. FileVersion reads the
 * fixed info from the root's value; Find walks backslash-separated paths without regard to case,
 * and FirstTranslation and QueryString build on it. ReadFileVersion joins the platform's block
 * reader to the parser.
 */
#include "engine/version_resource.h"

#include <algorithm>

#include "platform/text.h"

namespace kvo {

namespace {

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr int kMaxDepth = 8;

// Little-endian reads with no bounds check of their own: ParseNode tests each offset against the
// node's end before reading.
uint16_t Word(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Dword(const Bytes& b, size_t at) { return Word(b, at) | (uint32_t{Word(b, at + 2)} << 16); }
size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

}  // namespace

struct VersionResourceParser {
  const Bytes& bytes;

  // Parses the node at `offset` that must end by `limit`; false when malformed.
  template <typename Node>
  bool ParseNode(size_t offset, size_t limit, int depth, Node& node) const {
    // The six header bytes are the node length, the value length and the type word; a type of 1
    // marks a text value.
    if (depth > kMaxDepth || offset + 6 > limit) return false;
    const size_t length = Word(bytes, offset);
    const size_t valueLength = Word(bytes, offset + 2);
    node.isText = Word(bytes, offset + 4) == 1;
    const size_t end = offset + length;
    // A length below the header size or past the parent's end makes the whole parse fail, not just
    // this node.
    if (length < 6 || end > limit) return false;

    size_t at = offset + 6;
    while (true) {
      if (at + 2 > end) return false;
      const char16_t unit = Word(bytes, at);
      at += 2;
      if (unit == 0) break;
      node.key.push_back(unit);
    }
    at = Align4(at);
    // Text values count 16-bit units, so a valueLength of 5 means 10 bytes; binary values count
    // bytes.
    const size_t valueBytes = node.isText ? valueLength * 2 : valueLength;
    // A value that claims more bytes than the node holds is cut at the node's end instead of being
    // rejected.
    if (valueBytes > 0 && at < end) {
      const size_t valueEnd = std::min(end, at + valueBytes);
      node.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(valueEnd));
      at = valueEnd;
    }
    for (at = Align4(at); at + 6 <= end; ) {
      Node child;
      if (!ParseNode(at, end, depth + 1, child)) return false;
      // The next child starts at the aligned end of this one, e.g. a child at offset 40 with
      // length 22 ends at 62 and the next starts at 64.
      at = Align4(at + Word(bytes, at));
      node.children.push_back(std::move(child));
    }
    return true;
  }
};

std::optional<VersionResource> VersionResource::Parse(const Bytes& block) {
  VersionResource resource;
  VersionResourceParser parser{block};
  // The root's limit is the smaller of the block size and the root's own length word, so bytes
  // after the root are ignored.
  if (block.size() < 6 || !parser.ParseNode(0, std::min(block.size(), size_t{Word(block, 0)}), 0, resource.root_))
    return std::nullopt;
  return resource;
}

std::optional<FileVersionInfo> VersionResource::FileVersion() const {
  const Bytes& v = root_.value;
  // The dwords at 8 and 12 hold the high and low halves of the file version, each split into two
  // 16-bit parts, e.g. 0x00060001 then 0x1DB10000 give 6.1.7601.0.
  if (v.size() < 16 || Dword(v, 0) != kFixedInfoSignature) return std::nullopt;
  const uint32_t ms = Dword(v, 8);
  const uint32_t ls = Dword(v, 12);
  return FileVersionInfo{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
                         static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
}

// Leading, doubled and trailing backslashes are skipped; at each level the first child whose key
// matches wins, and an empty path returns the root.
const VersionResource::Node* VersionResource::Find(std::u16string_view subBlock) const {
  const Node* node = &root_;
  size_t pos = 0;
  while (pos < subBlock.size()) {
    if (subBlock[pos] == u'\\') {
      ++pos;
      continue;
    }
    const size_t next = subBlock.find(u'\\', pos);
    const std::u16string_view name = subBlock.substr(pos, next == std::u16string_view::npos ? next : next - pos);
    const Node* found = nullptr;
    for (const auto& child : node->children)
      if (EqualsNoCase(child.key, name)) {
        found = &child;
        break;
      }
    if (!found) return nullptr;
    node = found;
    pos = next == std::u16string_view::npos ? subBlock.size() : next;
  }
  return node;
}

std::optional<VersionTranslation> VersionResource::FirstTranslation() const {
  const Node* node = Find(u"\\VarFileInfo\\Translation");
  if (!node || node->value.size() < 4) return std::nullopt;
  return VersionTranslation{Word(node->value, 0), Word(node->value, 2)};
}

std::optional<std::u16string> VersionResource::QueryString(std::u16string_view subBlock) const {
  const Node* node = Find(subBlock);
  if (!node || !node->isText) return std::nullopt;
  std::u16string text;
  // Only whole 16-bit units are read, so an odd last byte is dropped; text stops at the first NUL
  // unit.
  for (size_t i = 0; i + 1 < node->value.size(); i += 2) {
    const char16_t unit = Word(node->value, i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::optional<FileVersionInfo> ReadFileVersion(const Resources& resources, std::u16string_view path) {
  const auto block = resources.VersionBlock(path);
  if (!block) return std::nullopt;
  const auto parsed = VersionResource::Parse(*block);
  return parsed ? parsed->FileVersion() : std::nullopt;
}

std::u16string TranslationKey(const VersionTranslation& t) { return Hex(t.language, 4) + Hex(t.codePage, 4); }

}  // namespace kvo
