#include "system/registry_statements.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kvo {
namespace {

RegistryStatement Only(std::u16string_view line) {
  const auto parsed = ParseRegistryLine(line);
  EXPECT_EQ(1u, parsed.statements.size()) << ToUtf8(line);
  return parsed.statements.empty() ? RegistryStatement{} : parsed.statements[0];
}

TEST(RegistryStatementTest, SetValueFields) {
  auto s = Only(u"  setkeyvalue: [KEEP][64BIT] HKEY_CURRENT_USER\\Software\\Ed <VALUE> Path <TO> %APPDATA%\\Ed  ");
  EXPECT_EQ(StatementKind::SetValue, s.kind);
  EXPECT_TRUE(s.keep);
  EXPECT_EQ(ViewPrefix::Bits64, s.view);
  EXPECT_EQ(u"HKEY_CURRENT_USER\\Software\\Ed", s.key);
  EXPECT_EQ(u"Path", s.valueName);
  EXPECT_EQ(u"%APPDATA%\\Ed", s.data);
  EXPECT_EQ(u"STRING", s.type);
  EXPECT_FALSE(s.condition);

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
  EXPECT_TRUE(ParseRegistryLine(u"SETKEYVALUE:K<VALUE>V").setValueIncomplete);
  EXPECT_TRUE(ParseRegistryLine(u"SETKEYVALUE:K<TO>d").setValueIncomplete);
  EXPECT_TRUE(ParseRegistryLine(u"<TO>d SETKEYVALUE:K<VALUE>V").setValueIncomplete);
  const auto noValue = ParseRegistryLine(u"DELETEVALUE:Software\\Ed");
  EXPECT_TRUE(noValue.statements.empty());
  EXPECT_FALSE(noValue.setValueIncomplete);

  const auto s = Only(u"DELETEKEY:[KEEP][32BIT]HKEY_USERS\\.DEFAULT\\Ed");
  EXPECT_EQ(StatementKind::DeleteKey, s.kind);
  EXPECT_FALSE(s.keep);
  EXPECT_EQ(ViewPrefix::Bits32, s.view);
  EXPECT_EQ(2u, ParseRegistryLine(u"CREATEKEY:A DELETEVALUE:B<VALUE>C").statements.size());
}

TEST(RegistryStatementTest, FormatRoundTrips) {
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
    again.line = s.line;
    EXPECT_EQ(s, again) << ToUtf8(line);
  }
}

TEST(RegistryStatementTest, Hives) {
  struct Case {
    std::u16string_view key;
    RegistryRoot root;
    std::u16string_view name, path;
  };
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
