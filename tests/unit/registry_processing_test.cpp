/*
 * Tests the registry step. ReadRegistrySection turns CREATEKEY, DELETEKEY, DELETEVALUE and
 * SETKEYVALUE lines into a section, and the Process functions apply its items to a registry
 * through one RegistryRun. Each statement logs its text and then its outcome, so there are two log
 * lines per statement. Each change that succeeds appends to restore the statement that would undo
 * it, tagged with its view. Items marked [KEEP] are applied but leave nothing to restore.
 */
#include "system/registry_processing.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "typed_values.h"

namespace kvo {
namespace {

constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto HKCU = RegistryRoot::CurrentUser;
// The default view counts as 32-bit, so restore lines for it say [32BIT].
constexpr auto Bits32 = RegistryView::Default;
constexpr auto Bits64 = RegistryView::Bits64;

struct RegistryProcessingTest : ::testing::Test {
  fake::FakeRegistry registry;
  std::vector<std::u16string> log;
  std::vector<std::u16string> restore;
  // Log lines collect in log and undo statements in restore, and the tests read both back.
  RegistryRun run{registry, true, false, std::nullopt, [this](std::u16string_view line) { log.emplace_back(line); },
                  nullptr, restore};

  RegistrySection Section(std::vector<std::u16string_view> lines) { return ReadRegistrySection(lines); }
};

TEST_F(RegistryProcessingTest, CreateKeysRecordEachNewLevelAndKeepTheirOwn) {
  registry.CreateKey(HKLM, u"Software\\Vendor", Bits32);
  const auto section = Section({u"CREATEKEY:Software\\Vendor\\Editor\\Settings", u"CREATEKEY:Software\\Vendor",
                                u"CREATEKEY:[KEEP][64BIT]HKEY_CURRENT_USER\\Software\\Kept"});
  ProcessCreateKeys(run, section.createKeys);
  EXPECT_TRUE(registry.KeyExists(HKLM, u"Software\\Vendor\\Editor\\Settings", Bits32));
  EXPECT_TRUE(registry.KeyExists(HKCU, u"Software\\Kept", Bits64));
  // Vendor already existed, so only Editor and Editor\Settings are new, each with its own
  // DELETEKEY, parent first. The existing key and the kept key add nothing.
  EXPECT_EQ((std::vector<std::u16string>{u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Vendor\\Editor",
                                         u"DELETEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Vendor\\Editor\\Settings"}),
            restore);
  // A line without a root acts on HKEY_LOCAL_MACHINE. The log drops the [KEEP] and [64BIT] markers
  // and names the view instead.
  EXPECT_EQ((std::vector<std::u16string>{
                u" - CREATEKEY:Software\\Vendor\\Editor\\Settings [32-bit registry]", u" - Success",
                u" - CREATEKEY:Software\\Vendor [32-bit registry]", u" - Failed (key already exists)",
                u" - CREATEKEY:HKEY_CURRENT_USER\\Software\\Kept [64-bit registry]",
                u" - Success - Note: This item was specified by the install creator to NOT be removed during uninstall."}),
            log);
}

TEST_F(RegistryProcessingTest, DeleteKeysAndValuesLeaveTheirRestoreStatements) {
  registry.CreateKey(HKLM, u"Software\\Ed\\Sub", Bits32);
  registry.CreateKey(HKLM, u"Software\\Gone", Bits32);
  registry.SetString(HKLM, u"Software\\Ed", u"Path", u"C:\\Ed", Bits32);
  registry.SetDword(HKLM, u"Software\\Ed", u"Count", 7, Bits32);
  registry.SetRaw(HKLM, u"Software\\Ed", u"Blob", {Registry::kBinary, {}, 0, {0xAB, 0x01}}, Bits32);
  const auto section = Section({u"DELETEVALUE:Software\\Ed<VALUE>Path", u"DELETEVALUE:Software\\Ed<VALUE>Count",
                                u"DELETEVALUE:Software\\Ed<VALUE>Blob", u"DELETEVALUE:Software\\Ed<VALUE>Missing",
                                u"DELETEKEY:Software\\Ed", u"DELETEKEY:HKEY_LOCAL_MACHINE\\Software\\Gone"});
  ProcessDeleteValues(run, section.deleteValues);
  ProcessDeleteKeys(run, section.deleteKeys);
  // Ed still exists because it has a subkey, so its delete fails and leaves no CREATEKEY.
  EXPECT_TRUE(registry.KeyExists(HKLM, u"Software\\Ed", Bits32));  // it has a subkey
  EXPECT_FALSE(registry.KeyExists(HKLM, u"Software\\Gone", Bits32));
  // A string comes back with no <TYPE>, while DWORD and BINARY values carry theirs, the binary one
  // as hex bytes.
  EXPECT_EQ((std::vector<std::u16string>{
                u"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>Path<TO>C:\\Ed",
                u"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>Count<TO>7<TYPE>DWORD",
                u"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>Blob<TO>AB01<TYPE>BINARY",
                u"CREATEKEY:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Gone"}),
            restore);
  // With two log lines per statement, index 7 is the outcome of the fourth statement, the missing
  // value, and index 9 is that of the delete of Ed.
  EXPECT_EQ(u" - Failed (Error #2)", log[7]);
  EXPECT_EQ(u" - Failed (Error #5)", log[9]);
}

TEST_F(RegistryProcessingTest, SetValuesWithTypesConditionsAndViews) {
  registry.CreateKey(HKLM, u"Software\\Ed", Bits32);
  registry.CreateKey(HKLM, u"Software\\Ed", Bits64);
  registry.SetString(HKLM, u"Software\\Ed", u"Existing", u"old", Bits32);
  // Lines without a view marker then go to the default view.
  run.processAs64Bit = false;
  // Path holds "%" and is stored as an expandable string though no type is given. The <NOTEXIST>
  // line is skipped because Existing is there, while <IF>NEW is met because the value reads "new"
  // by then. "(Default)" names the unnamed value, and the [KEEP] line is written with no restore.
  const auto section = Section({
      u"SETKEYVALUE:Software\\Ed<VALUE>Path<TO>%ProgramFiles%\\Ed",
      u"SETKEYVALUE:Software\\Ed<VALUE>Existing<TO>new",
      u"SETKEYVALUE:Software\\Ed<VALUE>Existing<TO>never<IF><NOTEXIST>",
      u"SETKEYVALUE:Software\\Ed<VALUE>Existing<TO>newer<IF>NEW",
      u"SETKEYVALUE:[64BIT]Software\\Ed<VALUE>(Default)<TO>&H1F<TYPE>DWORD",
      u"SETKEYVALUE:Software\\Ed<VALUE>Odd<TO>x<TYPE>BINARY",
      u"SETKEYVALUE:[KEEP]Software\\Ed<VALUE>Kept<TO>1",
  });
  ProcessSetValues(run, section.setValues);
  Registry::Value v;
  ASSERT_EQ(0, registry.ReadValue(HKLM, u"Software\\Ed", u"Path", Bits32, v));
  EXPECT_EQ(Registry::kExpandString, v.type);
  EXPECT_EQ(u"newer", registry.GetString(HKLM, u"Software\\Ed", u"Existing", Bits32));
  EXPECT_EQ(31u, registry.GetDword(HKLM, u"Software\\Ed", u"", Bits64));
  EXPECT_EQ(std::nullopt, registry.GetString(HKLM, u"Software\\Ed", u"Odd", Bits32));
  EXPECT_EQ(u"1", registry.GetString(HKLM, u"Software\\Ed", u"Kept", Bits32));
  // Each overwrite records the value it replaced, so the second change to Existing records "new",
  // not "old".
  EXPECT_EQ((std::vector<std::u16string>{
                u"DELETEVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>Path",
                u"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>Existing<TO>old",
                u"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>Existing<TO>new",
                u"DELETEVALUE:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>"}),
            restore);
  // Index 5 is the skipped <NOTEXIST> line and index 11 the BINARY line, so an unmet condition is
  // logged as a failure.
  EXPECT_EQ(u" - Failed (Error #-1)", log[5]);
  EXPECT_EQ(u" - Failed (Error #-1)", log[11]);
}

TEST_F(RegistryProcessingTest, DeletedKeyLeavesItsValuesWithTheirTypes) {
  registry.CreateKey(HKLM, u"Software\\Gone", Bits64);
  for (const auto& [name, value] : test::TypedOriginals()) registry.SetRaw(HKLM, u"Software\\Gone", name, value, Bits64);
  run.processAs64Bit = true;
  ProcessDeleteKeys(run, Section({u"DELETEKEY:Software\\Gone"}).deleteKeys);
  EXPECT_FALSE(registry.KeyExists(HKLM, u"Software\\Gone", Bits64));
  const std::u16string set = u"SETKEYVALUE:[64BIT]HKEY_LOCAL_MACHINE\\Software\\Gone<VALUE>";
  // The key comes back first, then each value with its type. Strings carry no <TYPE>, and
  // expandable strings keep EXPANDSTRING even without "%". The expected statements are in name
  // order with the unnamed value first, and this CREATEKEY has no root.
  EXPECT_EQ((std::vector<std::u16string>{
                u"CREATEKEY:[64BIT]Software\\Gone",
                set + u"<TO>default",
                set + u"Big<TO>17366446428893087496<TYPE>QWORD",
                set + u"Blob<TO>00FF103C<TYPE>BINARY",
                set + u"Count<TO>10<TYPE>DWORD",
                set + u"Empty<TO><TYPE>BINARY",
                set + u"Expand<TO>C:\\NoPercentHere<TYPE>EXPANDSTRING",
                set + u"ExpandVar<TO>%SystemRoot%\\ed<TYPE>EXPANDSTRING",
                set + u"List<TO>6600690072007300740000007300650063006F006E00640000000000<TYPE>MULTISTRING",
                set + u"None<TO>0102<TYPE>HEX(0)",
                set + u"Percent<TO>35003000250020006F006600200031003000300025000000<TYPE>HEX(1)",
                set + u"Text<TO>C:\\Program Files\\Ed",
            }),
            restore);
}

TEST_F(RegistryProcessingTest, OverwrittenValueComesBackWithItsOwnType) {
  registry.SetRaw(HKLM, u"Software\\Ed", u"Mode", {Registry::kExpandString, u"%TEMP%", 0, {}}, Bits32);
  registry.SetRaw(HKLM, u"Software\\Ed", u"Size", {Registry::kQword, {}, 0, {1, 0, 0, 0, 0, 0, 0, 0}}, Bits32);
  registry.SetRaw(HKLM, u"Software\\Ed", u"Flag", {Registry::kString, u"on", 0, {}}, Bits32);
  ProcessSetValues(run, Section({u"SETKEYVALUE:Software\\Ed<VALUE>Mode<TO>plain",
                                 u"SETKEYVALUE:Software\\Ed<VALUE>Size<TO>2<TYPE>DWORD",
                                 u"SETKEYVALUE:Software\\Ed<VALUE>Flag<TO>1<TYPE>DWORD"})
                              .setValues);
  const std::u16string set = u"SETKEYVALUE:[32BIT]HKEY_LOCAL_MACHINE\\Software\\Ed<VALUE>";
  // A restore keeps the replaced value's own type: Size's 8 bytes with low byte 1 give QWORD 1,
  // and Flag, a string, gets no <TYPE>.
  EXPECT_EQ((std::vector<std::u16string>{set + u"Mode<TO>%TEMP%<TYPE>EXPANDSTRING", set + u"Size<TO>1<TYPE>QWORD",
                                         set + u"Flag<TO>on"}),
            restore);
}

TEST_F(RegistryProcessingTest, RestoreTypesOnlyWhenTheRunAcceptsThem) {
  registry.CreateKey(HKLM, u"Software\\Ed", Bits32);
  const auto section = Section({u"SETKEYVALUE:Software\\Ed<VALUE>Blob<TO>00FF<TYPE>BINARY",
                                u"SETKEYVALUE:Software\\Ed<VALUE>Path<TO>C:\\Ed<TYPE>EXPANDSTRING"});
  // The same two typed lines run first refused, then accepted.
  for (const bool accept : {false, true}) {
    log.clear();
    run.acceptRestoreTypes = accept;
    ProcessSetValues(run, section.setValues);
    // log[1] and log[3] are the outcomes of the two statements.
    const std::u16string want = accept ? u" - Success" : u" - Failed (Error #-1)";
    EXPECT_EQ(want, log[1]) << accept;
    EXPECT_EQ(want, log[3]) << accept;
  }
  Registry::Value v;
  ASSERT_EQ(0, registry.ReadValue(HKLM, u"Software\\Ed", u"Blob", Bits32, v));
  EXPECT_EQ(Registry::kBinary, v.type);
  EXPECT_EQ((std::vector<uint8_t>{0x00, 0xFF}), v.bytes);
  ASSERT_EQ(0, registry.ReadValue(HKLM, u"Software\\Ed", u"Path", Bits32, v));
  EXPECT_EQ(Registry::kExpandString, v.type);  // though it holds no "%"
  EXPECT_EQ(u"C:\\Ed", v.text);
}

TEST_F(RegistryProcessingTest, DwordConditionComparesNumbers) {
  struct Case {
    uint32_t current;
    std::u16string_view condition;
    bool written;
  };
  // An <IF> on a DWORD compares numbers, not text. 10 fails "1", 110 fails "1" and 7 meets "07",
  // while an empty condition is never met.
  const Case cases[] = {{10, u"1", false}, {10, u"10", true}, {1, u"1", true}, {1, u"10", false},
                        {110, u"1", false}, {0, u"0", true}, {7, u"07", true}, {7, u"", false}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    registry.CreateKey(HKLM, u"Software\\Ed", Bits32);
    registry.SetDword(HKLM, u"Software\\Ed", u"N", cases[i].current, Bits32);
    const std::u16string line = u"SETKEYVALUE:Software\\Ed<VALUE>N<TO>99<TYPE>DWORD<IF>" + std::u16string(cases[i].condition);
    ProcessSetValues(run, Section({line}).setValues);
    EXPECT_EQ(cases[i].written ? 99u : cases[i].current, registry.GetDword(HKLM, u"Software\\Ed", u"N", Bits32))
        << "case " << i;
  }
}

TEST_F(RegistryProcessingTest, KeepCountsOnlyTheFirstFiftyAndTheFrameIsLogged) {
  std::vector<std::u16string> owned;
  // 51 kept keys, K0 to K50.
  for (int i = 0; i < 51; ++i) owned.push_back(u"CREATEKEY:[KEEP]Software\\K" + Decimal(i));
  const auto section = ReadRegistrySection(std::vector<std::u16string_view>(owned.begin(), owned.end()));
  // Only the first fifty [KEEP] marks hold, so the 51st item is parsed as an ordinary one.
  EXPECT_TRUE(section.createKeys[49].keep);
  EXPECT_FALSE(section.createKeys[50].keep);

  // An empty section still logs the frame, with DeleteValue statements handled first and
  // SetKeyValue last.
  ProcessRegistry(run, RegistrySection{});
  EXPECT_EQ(u" - BEGIN Processing Registry", log.front());
  EXPECT_EQ(u" - Processing Registry as 32-Bit", log[1]);
  EXPECT_EQ(u" - BEGIN Processing Registry DeleteValue Statements", log[2]);
  EXPECT_EQ(u" - END Processing Registry SetKeyValue Statements", log[log.size() - 2]);
  EXPECT_EQ(u" - END Processing Registry", log.back());
}

TEST(UninstallRegistryTest, KeywordOrderPerLine) {
  const std::vector<std::u16string_view> lines = {u"  x CREATEKEY:A DELETEKEY:B", u"nothing"};
  // On each line DELETEKEY is looked for before CREATEKEY. Each keyword found gives the text from
  // it to the end of the line, and a line with neither gives nothing.
  EXPECT_EQ((std::vector<std::u16string>{u"DELETEKEY:B", u"CREATEKEY:A DELETEKEY:B"}),
            ReadUninstallRegistrySection(lines));
}

TEST(DwordDataTest, DecimalAndHexadecimal) {
  // Leading spaces are skipped and digits are read up to the first non-digit. "&h" or "&H" marks
  // hex. Text with no digits gives 0, and a number too large for 32 bits gives nullopt.
  EXPECT_EQ(12u, DwordData(u" 12abc"));
  EXPECT_EQ(255u, DwordData(u"&hFF"));
  EXPECT_EQ(0u, DwordData(u"none"));
  EXPECT_EQ(std::nullopt, DwordData(u"99999999999"));
}

}  // namespace
}  // namespace kvo
