/*
 * Tests for parsing, formatting and value restoring of registry statement lines. ParseRegistryLine
 * turns one script line into zero or more statements and flags a SETKEYVALUE that lacks <VALUE> or
 * <TO>. FormatRegistryStatement writes a statement back as text, and the round-trip tests require
 * that reparsing gives the same fields. RestoreTypedData picks a statement type and data text for
 * a stored registry value, and RestoredValue rebuilds the value's type and bytes from that text.
 * SplitHive separates a key into its hive and path.
 */
#include "system/registry_statements.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "typed_values.h"

namespace kvo {
namespace {

// Parses a line that must hold exactly one statement. When none is found it returns a default
// statement, so later checks fail cleanly instead of indexing an empty vector.
RegistryStatement Only(std::u16string_view line) {
  const auto parsed = ParseRegistryLine(line);
  EXPECT_EQ(1u, parsed.statements.size()) << ToUtf8(line);
  return parsed.statements.empty() ? RegistryStatement{} : parsed.statements[0];
}

TEST(RegistryStatementTest, SetValueFields) {
  // Surrounding spaces are trimmed and the [KEEP] and [64BIT] prefixes are read. The type defaults
  // to STRING when no <TYPE> tag is given.
  auto s = Only(u"  setkeyvalue: [KEEP][64BIT] HKEY_CURRENT_USER\\Software\\Ed <VALUE> Path <TO> %APPDATA%\\Ed  ");
  EXPECT_EQ(StatementKind::SetValue, s.kind);
  EXPECT_TRUE(s.keep);
  EXPECT_EQ(ViewPrefix::Bits64, s.view);
  EXPECT_EQ(u"HKEY_CURRENT_USER\\Software\\Ed", s.key);
  EXPECT_EQ(u"Path", s.valueName);
  EXPECT_EQ(u"%APPDATA%\\Ed", s.data);
  EXPECT_EQ(u"STRING", s.type);
  EXPECT_FALSE(s.condition);

  // The keyword and type are matched in any case, and the type is stored upper-cased. "(default)"
  // becomes an empty value name, and the condition keeps its own tag text.
  s = Only(u"SETKEYVALUE:Software\\Ed<VALUE>(default)<TO>7<TYPE>dword<IF><NOTEXIST>");
  EXPECT_EQ(u"", s.valueName);
  EXPECT_EQ(u"7", s.data);
  EXPECT_EQ(u"DWORD", s.type);
  EXPECT_EQ(u"<NOTEXIST>", s.condition);

  // A type after the condition is not a type.
  s = Only(u"SETKEYVALUE:K<VALUE>V<TO>d<IF>x<TYPE>DWORD");
  EXPECT_EQ(u"STRING", s.type);
  EXPECT_EQ(u"x<TYPE>DWORD", s.condition);

  // Every field ends at the next tag, so "<USING>" also works without "<IF>".
  s = Only(u"SETKEYVALUE:K<VALUE>V<TO>fallback<TYPE>DWORD<USING>C:\\ver.txt<LINENUM>3");
  EXPECT_EQ(u"fallback", s.data);
  EXPECT_EQ(u"DWORD", s.type);
  EXPECT_EQ(u"C:\\ver.txt", s.sourceFile);
  EXPECT_EQ(3, s.lineNumber);
  EXPECT_EQ(1, Only(u"SETKEYVALUE:K<VALUE>V<TO>d<USING>f").lineNumber);
}

TEST(RegistryStatementTest, IncompleteAndMixedLines) {
  // The incomplete flag is raised when <VALUE> or <TO> is missing. A <TO> that comes before the
  // keyword does not count.
  EXPECT_TRUE(ParseRegistryLine(u"SETKEYVALUE:K<VALUE>V").setValueIncomplete);
  EXPECT_TRUE(ParseRegistryLine(u"SETKEYVALUE:K<TO>d").setValueIncomplete);
  EXPECT_TRUE(ParseRegistryLine(u"<TO>d SETKEYVALUE:K<VALUE>V").setValueIncomplete);
  // A DELETEVALUE without <VALUE> gives no statement, but only SETKEYVALUE raises the incomplete
  // flag.
  const auto noValue = ParseRegistryLine(u"DELETEVALUE:Software\\Ed");
  EXPECT_TRUE(noValue.statements.empty());
  EXPECT_FALSE(noValue.setValueIncomplete);

  // For DELETEKEY the [KEEP] prefix is dropped while the view prefix is kept.
  const auto s = Only(u"DELETEKEY:[KEEP][32BIT]HKEY_USERS\\.DEFAULT\\Ed");
  EXPECT_EQ(StatementKind::DeleteKey, s.kind);
  EXPECT_FALSE(s.keep);
  EXPECT_EQ(ViewPrefix::Bits32, s.view);
  // One line may hold several statements, each starting at its keyword.
  EXPECT_EQ(2u, ParseRegistryLine(u"CREATEKEY:A DELETEVALUE:B<VALUE>C").statements.size());
}

TEST(RegistryStatementTest, FormatRoundTrips) {
  // Each line is already in canonical form, so formatting it must reproduce it character for
  // character.
  const std::u16string_view lines[] = {
      u"SETKEYVALUE:[KEEP][64BIT]HKEY_CURRENT_USER\\Software\\Ed<VALUE>Path<TO>C:\\Ed",
      u"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE><TO>5<TYPE>DWORD<IF><EXIST>",
      u"SETKEYVALUE:Software\\Ed<VALUE>V<TO><USING>C:\\v.txt<LINENUM>4",
      u"DELETEVALUE:[64BIT]HKEY_CLASSES_ROOT\\.ed<VALUE>",
      u"DELETEKEY:HKEY_LOCAL_MACHINE\\Software\\Ed",
      u"CREATEKEY:[KEEP]Software\\Ed\\Sub",
  };
  for (const auto line : lines) {
    const RegistryStatement s = Only(line);
    EXPECT_EQ(line, FormatRegistryStatement(s));
    RegistryStatement again = Only(FormatRegistryStatement(s));
    // The line field holds the text the statement was parsed from, which differs here, so it is
    // copied over before the field-by-field comparison.
    again.line = s.line;
    EXPECT_EQ(s, again) << ToUtf8(line);
  }
}

TEST(RegistryStatementTest, RestoreTypesCarryTypeAndBytesThroughTheLine) {
  using test::Stored;
  using test::Utf16z;
  // Two UTF-16 characters with their terminator cut off, leaving four bytes and no trailing NUL.
  std::vector<uint8_t> noNul = Utf16z(u"ab");
  noNul.resize(4);
  struct Case {
    Registry::Value value;
    std::u16string_view type, data;
  };
  const Case cases[] = {
      {Stored(Registry::kString, Utf16z(u"C:\\Ed")), u"STRING", u"C:\\Ed"},
      {Stored(Registry::kString, Utf16z(u"")), u"STRING", u""},
      // Texts a STRING statement would not give back as they were.
      {Stored(Registry::kString, Utf16z(u"5%x%")), u"HEX(1)", u"35002500780025000000"},
      {Stored(Registry::kString, Utf16z(u" a")), u"HEX(1)", u"200061000000"},
      {Stored(Registry::kString, Utf16z(u"a<if>")), u"HEX(1)", u"61003C00690066003E000000"},
      {Stored(Registry::kString, Utf16z(u"CREATEKEY:x")), u"HEX(1)", u"4300520045004100540045004B00450059003A0078000000"},
      {Stored(Registry::kString, noNul), u"HEX(1)", u"61006200"},
      {Stored(Registry::kExpandString, Utf16z(u"C:\\Ed")), u"EXPANDSTRING", u"C:\\Ed"},
      {Stored(Registry::kExpandString, Utf16z(u"%TEMP%\\x")), u"EXPANDSTRING", u"%TEMP%\\x"},
      {Stored(Registry::kDword, {0xFF, 0xFF, 0xFF, 0xFF}), u"DWORD", u"4294967295"},
      {Stored(Registry::kDword, {1, 0, 0}), u"HEX(4)", u"010000"},
      {Stored(Registry::kQword, {8, 7, 6, 5, 4, 3, 2, 0xF1}), u"QWORD", u"17366446428893087496"},
      {Stored(Registry::kBinary, {0x00, 0xFF, 0x3C}), u"BINARY", u"00FF3C"},
      {Stored(Registry::kBinary, {}), u"BINARY", u""},
      {Stored(Registry::kMultiString, {0x61, 0, 0, 0, 0, 0}), u"MULTISTRING", u"610000000000"},
      {Stored(0, {1, 2}), u"HEX(0)", u"0102"},
      {Stored(5, {0, 0, 0, 1}), u"HEX(5)", u"00000001"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const TypedData typed = RestoreTypedData(c.value);
    EXPECT_EQ(c.type, typed.type) << "case " << i;
    EXPECT_EQ(c.data, typed.data) << "case " << i;

    RegistryStatement s;
    s.kind = StatementKind::SetValue;
    s.view = ViewPrefix::Bits64;
    s.key = u"HKEY_LOCAL_MACHINE\\Software\\Ed";
    s.valueName = u"V";
    s.type = typed.type;
    s.data = typed.data;
    const RegistryStatement back = Only(FormatRegistryStatement(s));
    EXPECT_EQ(typed, (TypedData{back.type, back.data})) << "case " << i;
    // RestoredValue refuses STRING and DWORD, as the next test shows, so those cases stop after
    // the text round trip.
    if (back.type == u"STRING" || back.type == u"DWORD") continue;
    const auto restored = RestoredValue(back.type, back.data);
    ASSERT_TRUE(restored) << "case " << i;
    EXPECT_EQ(c.value.type, restored->type) << "case " << i;
    EXPECT_EQ(c.value.bytes, restored->bytes) << "case " << i;
  }
}

TEST(RegistryStatementTest, RestoreTypesRefuseWhatTheyDoNotRead) {
  // These are refused: unsupported type names, hex with non-hex digits or an odd digit count,
  // QWORDs outside 0 to 2^64-1, HEX with a non-numeric, empty or over-32-bit type, and MULTISTRING
  // with an odd digit count.
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"STRING", u"x"}, {u"DWORD", u"1"},     {u"FLOAT", u"1"},      {u"BINARY", u"0G"},
      {u"BINARY", u"ABC"}, {u"QWORD", u"-1"},  {u"QWORD", u"18446744073709551616"},
      {u"HEX(X)", u"00"}, {u"HEX()", u"00"},   {u"HEX(4294967296)", u"00"}, {u"MULTISTRING", u"0"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(std::nullopt, RestoredValue(cases[i].first, cases[i].second)) << "case " << i;
  // EXPANDSTRING data is stored literally with a UTF-16 terminator added, and the percent sign is
  // not expanded.
  EXPECT_EQ(test::Utf16z(u"50%"), RestoredValue(u"EXPANDSTRING", u"50%")->bytes);
}

TEST(RegistryStatementTest, Hives) {
  struct Case {
    std::u16string_view key;
    RegistryRoot root;
    std::u16string_view name, path;
  };
  // Full hive names match in any case and come back upper-cased. Short forms such as HKCU and
  // near-misses such as HKEY_USERSX are not recognised, so the key falls back to
  // HKEY_LOCAL_MACHINE with the whole text as its path.
  const Case cases[] = {
      {u"HKEY_CURRENT_USER\\Software\\Ed", RegistryRoot::CurrentUser, u"HKEY_CURRENT_USER", u"Software\\Ed"},
      {u"hkey_classes_root\\.ed", RegistryRoot::ClassesRoot, u"HKEY_CLASSES_ROOT", u".ed"},
      {u"HKCU\\Software\\Ed", RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKCU\\Software\\Ed"},
      {u"Software\\Ed", RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", u"Software\\Ed"},
      {u"HKEY_USERSX\\a", RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", u"HKEY_USERSX\\a"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const HiveKey h = SplitHive(cases[i].key);
    EXPECT_EQ(cases[i].root, h.root) << "case " << i;
    EXPECT_EQ(cases[i].name, h.hiveName) << "case " << i;
    EXPECT_EQ(cases[i].path, h.path) << "case " << i;
  }
}

}  // namespace
}  // namespace kvo
