/*
 * Writes and reads the backup file of saved permissions. WriteBackup builds the header and one
 * tab-separated line per SavedObject, encodes them, then appends an end line with the object count
 * and a CRC-32 of every byte before it. ReadBackup gives the bytes to a Reader, which decodes
 * UTF-16, checks the header, parses object lines into objects_ and, at the end line, compares
 * count and checksum; the first problem ends the read and yields no objects. kOrder fixes the part
 * letters and their order for both directions.
 */
#include "setacl/backup_file.h"

#include "setacl/exit_codes.h"
#include "setacl/sddl.h"

namespace kvo::setacl {

namespace {

constexpr std::u16string_view kHeader = u"KVO-SetACL backup\t1";
constexpr std::u16string_view kObject = u"object";
constexpr std::u16string_view kEnd = u"end";

struct PartLetter {
  Part part;
  char16_t letter;
};

// PartLetters and ReadParts both walk this table, so its order is the only order in which letters
// are written or accepted.
constexpr PartLetter kOrder[] = {{kDacl, u'd'}, {kSacl, u's'}, {kOwner, u'o'}, {kGroup, u'g'}};

// Bitwise CRC, low bit first. The mask 0 - (crc & 1) is all ones when the low bit is set and zero
// otherwise, so the constant is XORed in without a branch; the all-ones start and the final
// inversion are part of the value the reader recomputes.
uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// Only "%" and units below U+0020 are escaped, so a CR, LF or tab in a path can never split its
// line or field; for example a tab (0x09) becomes "%09".
std::u16string Escaped(std::u16string_view path) {
  std::u16string text;
  for (char16_t c : path) {
    if (c < 0x20 || c == u'%') {
      text += u'%';
      text += Hex(c, 2);
    } else {
      text += c;
    }
  }
  return text;
}

// Only upper-case digits count, so "%0a" is refused and each escaped unit has one spelling.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Each "%" needs two hex digits, and the decoded unit must be one that Escaped would have escaped;
// "%41" for "A" is refused, so a path has exactly one written form.
bool Unescaped(std::u16string_view text, std::u16string& path) {
  path.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      path += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    const auto c = static_cast<char16_t>(high * 16 + low);
    if (c >= 0x20 && c != u'%') return false;  // one spelling only
    path += c;
    i += 2;
  }
  return true;
}

// next only moves forward, so letters must follow the d,s,o,g order, each at most once, in lower
// case. "d,o" passes over s to match o, while "o,d" finds no d after o and fails.
bool ReadParts(std::u16string_view letters, unsigned& parts) {
  parts = 0;
  size_t next = 0;  // parts come in their fixed order, each once
  for (auto letter : Split(letters, u',')) {
    while (next < std::size(kOrder) && (letter.size() != 1 || letter[0] != kOrder[next].letter)) ++next;
    if (next == std::size(kOrder)) return false;
    parts |= kOrder[next++].part;
  }
  return true;
}

// Nine digits at most keep the value below 10^9, within uint32_t; comparing with Decimal's
// spelling refuses any text that Decimal would not write for that number.
bool ReadDecimal(std::u16string_view text, size_t& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return Decimal(static_cast<uint32_t>(value)) == text;
}

class Reader {
 public:
  explicit Reader(const Bytes& bytes) : bytes_(bytes) {}

  BackupContents Read() {
    // The file must start with the bytes FF FE and hold whole 16-bit units; each unit is read low
    // byte first.
    if (bytes_.size() < 2 || bytes_.size() % 2 != 0 || bytes_[0] != 0xFF || bytes_[1] != 0xFE)
      return Damaged(0, u"not UTF-16 with its mark");
    std::u16string text;
    for (size_t i = 2; i < bytes_.size(); i += 2)
      text += static_cast<char16_t>(bytes_[i] | bytes_[i + 1] << 8);
    size_t start = 0;
    for (size_t number = 1;; ++number) {
      const size_t end = text.find(u"\r\n", start);
      if (end == std::u16string::npos) return Damaged(number, u"no end line");
      const std::u16string_view line = std::u16string_view(text).substr(start, end - start);
      // find stops at the first CR LF pair, so a lone CR or LF before it stays inside the line and
      // is refused here.
      if (line.find_first_of(u"\r\n") != std::u16string_view::npos) return Damaged(number, u"a stray line break");
      if (number == 1) {
        if (line != kHeader) return Damaged(number, u"not a backup of this version");
      } else if (StartsWithAscii(line, kEnd) && line.size() > kEnd.size() && line[kEnd.size()] == u'\t') {
        if (end + 2 != text.size()) return Damaged(number, u"text after the end line");
        // The checksum covers the 2-byte mark plus 2 bytes per unit before this line: with no
        // objects, the header's 19 units and CR LF put start at 21, giving 44 bytes.
        return End(number, line, 2 + 2 * start);
      } else if (!Object(line)) {
        return Damaged(number, problem_);
      }
      start = end + 2;
    }
  }

 private:
  BackupContents Damaged(size_t line, std::u16string_view what) {
    BackupContents contents;
    contents.problem = Fill(u"line %1: %2", Decimal(static_cast<uint32_t>(line)), what);
    return contents;
  }

  bool Fault(std::u16string_view what) {
    problem_ = what;
    return false;
  }

  // Five fields, a known type, at least one part, a path NameObject accepts unchanged, and SDDL
  // holding no parts beyond those named; a saved DACL or owner must also be present in the SDDL.
  bool Object(std::u16string_view line) {
    const auto fields = Split(line, u'\t');
    if (fields.size() != 5 || fields[0] != kObject) return Fault(u"not an object line");
    SavedObject saved;
    ObjectType type;
    if (fields[1] == u"file") {
      type = ObjectType::File;
    } else if (fields[1] == u"reg") {
      type = ObjectType::Registry;
    } else {
      return Fault(u"unknown object type");
    }
    if (!ReadParts(fields[2], saved.parts) || saved.parts == 0) return Fault(u"unknown parts");
    std::u16string path;
    if (!Unescaped(fields[3], path)) return Fault(u"a damaged path");
    // Requiring NameObject's path to equal the decoded one refuses any path it would rewrite, so
    // only a path already in its form passes.
    if (NameObject(type, path, saved.object) != exit_code::kSuccess || saved.object.path != path)
      return Fault(u"not a full path");
    SddlParts sddl;
    if (!SplitSddl(fields[4], sddl) || (sddl.present & ~saved.parts) != 0) return Fault(u"SDDL with other parts");
    const unsigned needed = saved.parts & (kDacl | kOwner);
    if ((sddl.present & needed) != needed) return Fault(u"SDDL without its DACL or owner");
    saved.sddl = fields[4];
    objects_.push_back(std::move(saved));
    return true;
  }

  // The count must be spelled as Decimal spells it and equal the object lines read; the CRC text
  // must match Hex's eight-digit spelling of the recomputed value.
  BackupContents End(size_t number, std::u16string_view line, size_t crcBytes) {
    const auto fields = Split(line, u'\t');
    size_t count = 0;
    if (fields.size() != 3 || !ReadDecimal(fields[1], count) || count != objects_.size())
      return Damaged(number, u"the object count does not match");
    if (fields[2] != Hex(Crc32(bytes_.data(), crcBytes), 8)) return Damaged(number, u"the checksum does not match");
    BackupContents contents;
    contents.intact = true;
    contents.objects = std::move(objects_);
    return contents;
  }

  const Bytes& bytes_;
  std::vector<SavedObject> objects_;
  std::u16string problem_;
};

}  // namespace

std::u16string PartLetters(unsigned parts) {
  std::u16string letters;
  for (const auto& entry : kOrder) {
    if (!(parts & entry.part)) continue;
    if (!letters.empty()) letters += u',';
    letters += entry.letter;
  }
  return letters;
}

// The CRC is taken over the encoded header and object lines, mark included, which is exactly the
// span Read recomputes before the end line.
Bytes WriteBackup(const std::vector<SavedObject>& objects) {
  std::vector<std::u16string> lines{std::u16string(kHeader)};
  for (const auto& saved : objects) {
    lines.push_back(std::u16string(kObject) + u'\t' + std::u16string(TypeWord(saved.object.type)) + u'\t' +
                    PartLetters(saved.parts) + u'\t' + Escaped(saved.object.path) + u'\t' + saved.sddl);
  }
  Bytes bytes = EncodeLines(lines);
  const uint32_t crc = Crc32(bytes.data(), bytes.size());
  const Bytes end = EncodeLines(
      {std::u16string(kEnd) + u'\t' + Decimal(static_cast<uint32_t>(objects.size())) + u'\t' + Hex(crc, 8)});
  // EncodeLines starts its output with the mark; skipping those two bytes keeps a single mark at
  // the start of the file.
  bytes.insert(bytes.end(), end.begin() + 2, end.end());  // without a second mark
  return bytes;
}

BackupContents ReadBackup(const Bytes& bytes) { return Reader(bytes).Read(); }

}  // namespace kvo::setacl
