/*
 * Tests the setacl backup file. WriteBackup turns SavedObject records into UTF-16 little-endian
 * text: a header line, one tab-separated object line per record, and an end line holding the
 * object count and a checksum. ReadBackup parses such bytes back into BackupContents. Reading is
 * all-or-nothing: any fault clears intact, leaves objects empty and names the faulty line in
 * problem.
 */
#include "setacl/backup_file.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "setacl/exit_codes.h"

namespace kvo::setacl {
namespace {

std::string U8(std::u16string_view text) { return ToUtf8(text); }

// Writes the mark FF FE, then each 16-bit unit low byte first, with no validation, so a lone
// surrogate passes through unchanged.
Bytes Utf16(std::u16string_view text) {
  Bytes bytes{0xFF, 0xFE};
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Builds the record through NameObject so path and system name match what the reader derives
// again; a naming failure fails the calling test.
SavedObject Saved(ObjectType type, std::u16string_view path, unsigned parts, std::u16string_view sddl) {
  SavedObject saved;
  EXPECT_EQ(exit_code::kSuccess, NameObject(type, path, saved.object)) << U8(path);
  saved.parts = parts;
  saved.sddl = sddl;
  return saved;
}

// Built once and shared by the tests; the registry path holds a percent sign, which the file
// writes as %25.
const std::vector<SavedObject>& TwoObjects() {
  static const std::vector<SavedObject> objects{
      Saved(ObjectType::File, u"C:\\Program Files\\Editor", kDacl, u"D:PAI(A;OICI;FA;;;BA)"),
      Saved(ObjectType::Registry, u"HKLM\\SOFTWARE\\KVO 100%", kDacl | kOwner | kGroup, u"O:BAG:SYD:(A;CI;KR;;;BU)"),
  };
  return objects;
}

TEST(SetAclBackup, TheLayoutIsPinned) {
  EXPECT_EQ(Utf16(u"KVO-SetACL backup\t1\r\n"
                  u"object\tfile\td\tC:\\Program Files\\Editor\tD:PAI(A;OICI;FA;;;BA)\r\n"
                  u"object\treg\td,o,g\tHKLM\\SOFTWARE\\KVO 100%25\tO:BAG:SYD:(A;CI;KR;;;BU)\r\n"
                  u"end\t2\t8C263325\r\n"),
            WriteBackup(TwoObjects()));
  // An empty list still gets the header and an end line with count 0.
  EXPECT_EQ(Utf16(u"KVO-SetACL backup\t1\r\nend\t0\t50D677F7\r\n"), WriteBackup({}));
}

TEST(SetAclBackup, WhatIsWrittenIsReadBackExactly) {
  const std::vector<SavedObject> objects{
      TwoObjects()[0],
      TwoObjects()[1],
      // Windows names are any 16-bit units: a lone surrogate, a tab in a key name.
      Saved(ObjectType::File, u"\\\\server\\share\\x\xD800y", kDacl | kSacl, u"D:(A;;FA;;;SY)S:(AU;SA;FA;;;WD)"),
      Saved(ObjectType::Registry, u"HKCU\\Software\\a\tb", kOwner, u"O:S-1-5-21-1-2-3-1001"),
  };
  const BackupContents read = ReadBackup(WriteBackup(objects));
  // The problem text is printed only if the check fails.
  ASSERT_TRUE(read.intact) << U8(read.problem);
  ASSERT_EQ(objects.size(), read.objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i].object.type, read.objects[i].object.type) << i;
    EXPECT_EQ(objects[i].object.path, read.objects[i].object.path) << i;
    EXPECT_EQ(objects[i].object.system, read.objects[i].object.system) << i;
    EXPECT_EQ(objects[i].parts, read.objects[i].parts) << i;
    EXPECT_EQ(objects[i].sddl, read.objects[i].sddl) << i;
  }
}

// A file of these object lines with a correct count and checksum: what is
// refused is refused for what the lines say.
Bytes Sealed(std::u16string_view header, const std::vector<std::u16string>& lines) {
  // Unlike WriteBackup, the lines go in unchecked, so the tests can seal content the writer would
  // refuse to accept back.
  std::u16string text = std::u16string(header) + u"\r\n";
  for (const auto& line : lines) text += line + u"\r\n";
  Bytes bytes = Utf16(text);
  // The checksum of this text, as the writer computes it for its own.
  uint32_t crc = 0xFFFFFFFF;
  // Reflected CRC-32 over every byte so far, mark included, starting from all ones and inverted
  // when written.
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  const Bytes end = Utf16(u"end\t" + FromUtf8(std::to_string(lines.size())) + u"\t" + Hex(~crc, 8) + u"\r\n");
  // Skips the end line's own two-byte mark so the file keeps a single mark.
  bytes.insert(bytes.end(), end.begin() + 2, end.end());
  return bytes;
}

TEST(SetAclBackup, ADamagedFileIsRefusedWhole) {
  const std::u16string header = u"KVO-SetACL backup\t1";
  const std::u16string good = u"object\tfile\td\tC:\\Data\tD:(A;;FA;;;SY)";
  const Bytes golden = WriteBackup(TwoObjects());
  // "BA" becomes "CA" in the first SDDL: still SDDL, but not what was saved.
  const std::u16string text(u"object\tfile\td\tC:\\Program Files\\Editor\tD:PAI(A;OICI;FA;;;BA)");
  Bytes flipped = golden;
  // Skips the 2-byte mark and the 21 units of the header line. text.size() - 3 is the B of BA),
  // and doubling lands on its low byte, where 0x42 XOR 1 gives 0x43, C.
  flipped[2 + 2 * (21 + text.size() - 3)] ^= 1;
  Bytes counted = golden;
  // The end line end\t2\t8C263325\r\n is 16 units; the count 2 is the twelfth unit from the end,
  // so its low byte sits 24 bytes from the end.
  counted[counted.size() - 24] = '3';  // the object count
  Bytes longer = golden;
  // Appends one unit, x, after the end line.
  longer.push_back('x');
  longer.push_back(0);
  Bytes odd = golden;
  odd.pop_back();
  const Bytes unmarked(golden.begin() + 2, golden.end());
  // 32 bytes are the end line's 16 units, so exactly that line is cut.
  const Bytes truncated(golden.begin(), golden.end() - 32);
  const struct {
    std::string what;
    Bytes bytes;
    std::string problem;
  } cases[] = {
      {"empty", {}, "line 0: not UTF-16 with its mark"},
      {"without its mark", unmarked, "line 0: not UTF-16 with its mark"},
      {"of odd length", odd, "line 0: not UTF-16 with its mark"},
      {"cut short", truncated, "line 4: no end line"},
      {"a flipped bit", flipped, "line 4: the checksum does not match"},
      {"another count", counted, "line 4: the object count does not match"},
      {"more after the end", longer, "line 4: text after the end line"},
      {"another version", Sealed(u"KVO-SetACL backup\t2", {good}), "line 1: not a backup of this version"},
      {"an empty line", Sealed(header, {good, u""}), "line 3: not an object line"},
      {"a short line", Sealed(header, {u"object\tfile\td\tC:\\Data"}), "line 2: not an object line"},
      {"a stray line feed", Sealed(header, {u"object\tfile\td\tC:\\Da\nta\tD:(A;;FA;;;SY)"}),
       "line 2: a stray line break"},
      {"an unknown type", Sealed(header, {u"object\tfolder\td\tC:\\Data\tD:(A;;FA;;;SY)"}),
       "line 2: unknown object type"},
      {"parts out of order", Sealed(header, {u"object\tfile\ts,d\tC:\\Data\tD:(A;;FA;;;SY)"}),
       "line 2: unknown parts"},
      {"no parts", Sealed(header, {u"object\tfile\t\tC:\\Data\tD:(A;;FA;;;SY)"}), "line 2: unknown parts"},
      {"a relative path", Sealed(header, {u"object\tfile\td\tData\tD:(A;;FA;;;SY)"}), "line 2: not a full path"},
      {"a path not as written", Sealed(header, {u"object\tfile\td\tC:\\Data\\\tD:(A;;FA;;;SY)"}),
       "line 2: not a full path"},
      {"a key without its root", Sealed(header, {u"object\treg\td\tSOFTWARE\\X\tD:(A;;KA;;;SY)"}),
       "line 2: not a full path"},
      {"a broken escape", Sealed(header, {u"object\tfile\td\tC:\\D%2\tD:(A;;FA;;;SY)"}), "line 2: a damaged path"},
      {"an escape of a plain letter", Sealed(header, {u"object\tfile\td\tC:\\D%41\tD:(A;;FA;;;SY)"}),
       "line 2: a damaged path"},
      {"more parts than said", Sealed(header, {u"object\tfile\td\tC:\\Data\tO:BAD:(A;;FA;;;SY)"}),
       "line 2: SDDL with other parts"},
      {"no DACL", Sealed(header, {u"object\tfile\td,o\tC:\\Data\tO:BA"}), "line 2: SDDL without its DACL or owner"},
      {"not SDDL", Sealed(header, {u"object\tfile\td\tC:\\Data\tX:(A;;FA;;;SY)"}), "line 2: SDDL with other parts"},
  };
  for (const auto& c : cases) {
    const BackupContents read = ReadBackup(c.bytes);
    EXPECT_FALSE(read.intact) << c.what;
    EXPECT_TRUE(read.objects.empty()) << c.what;
    EXPECT_EQ(c.problem, U8(read.problem)) << c.what;
  }
  // The sealing itself passes when nothing is wrong.
  EXPECT_TRUE(ReadBackup(Sealed(header, {good})).intact);
}

}  // namespace
}  // namespace kvo::setacl
