/*
 * Table tests for the pure decisions behind file installation: whether a path lies in a folder,
 * which route an item takes, whether the program folder may be overwritten, what to do with an
 * existing target, and where progress steps fall. Each function takes plain values or a small
 * facts struct and returns a result, so no file system or run context is involved. Failures print
 * the case index.
 */
#include "engine/file_install_rules.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace kvo {
namespace {

TEST(FileInstallRulesTest, InsideAFolderByWholeNames) {
  struct Case {
    std::u16string_view path, folder;
    bool want;
  };
  const Case cases[] = {
      {u"C:\\App\\x.exe", u"C:\\App", true},
      {u"c:\\app\\SUB\\x.exe", u"C:\\App\\", true},
      {u"C:\\App", u"C:\\App", true},
      {u"C:\\Apps\\x.exe", u"C:\\App", false},
      {u"C:\\Ap", u"C:\\App", false},
      {u"\\\\?\\C:\\App\\x.exe", u"C:\\App", true},
      {u"D:\\C:\\App\\x", u"C:\\App", false},
      {u"C:\\App\\x.exe", u"", false},
      {u"C:\\x.exe", u"C:\\", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, IsAtOrBelow(cases[i].path, cases[i].folder)) << "case " << i;
}

TEST(FileInstallRulesTest, RoutingTable) {
  using R = ItemRoute;
  struct Case {
    std::u16string_view source, target;
    uint8_t access = 0;
    uint8_t noUpgrade = 0;
    bool uninstaller = false;
    R want;
  };
  // In order: Access bits 32 install because the facts name 32-bit Access, while 64 skips; only a
  // Confirmed NoUpgrade skips. Next come the <FOLDERNOTFOUND> target, the Fonts folder, drivers
  // under system32 and the 64-bit system placeholder as system files, and "system32x" counted as
  // an ordinary folder. Patterns with or without <RECURSIVE> are multiple files, and the
  // uninstaller flag outranks the .exe extension.
  const Case cases[] = {
      {u"C:\\pkg\\a.exe", u"C:\\App\\a.exe", 0, 0, false, R::SingleFile},
      {u"C:\\pkg\\a.exe", u"C:\\App\\a.exe", 32, 0, false, R::SingleFile},  // 32-bit Access is there
      {u"C:\\pkg\\a.exe", u"C:\\App\\a.exe", 64, 0, false, R::AccessSkipped},
      {u"C:\\pkg\\a.exe", u"C:\\App\\a.exe", 0, 1, false, R::SingleFile},  // set, not confirmed
      {u"C:\\pkg\\a.exe", u"C:\\App\\a.exe", 0, static_cast<uint8_t>(NoUpgrade::Confirmed), false,
       R::UpgradeSkipped},
      {u"C:\\pkg\\a.exe", u"<FOLDERNOTFOUND>\\a.exe", 0, 0, false, R::FolderNotFound},
      {u"C:\\pkg\\a.ttf", u"C:\\Windows\\Fonts\\a.ttf", 0, 0, false, R::Font},
      {u"C:\\pkg\\a.sys", u"C:\\WINDOWS\\SYSTEM32\\drivers\\a.sys", 0, 0, false, R::SystemFile},
      {u"C:\\pkg\\a.dll", u"<SYSTEMFOLDER64BIT>\\a.dll", 0, 0, false, R::SystemFile},
      {u"C:\\pkg\\a.dll", u"C:\\Windows\\system32x\\a.dll", 0, 0, false, R::Library},
      {u"C:\\pkg\\d\\*.*", u"C:\\App\\d\\*.*", 0, 0, false, R::MultipleFiles},
      {u"C:\\pkg\\d\\*.*<RECURSIVE>", u"C:\\App\\d\\*.*", 0, 0, false, R::MultipleFiles},
      {u"C:\\pkg\\S-Uninstall.exe", u"C:\\App\\Uninstall.exe", 0, 0, true, R::Uninstaller},
      {u"C:\\pkg\\x.ocx", u"C:\\App\\x.ocx", 0, 0, false, R::Library},
      // A substring test: a text file named like a library is one.
      {u"C:\\pkg\\readme.dll.txt", u"C:\\App\\readme.dll.txt", 0, 0, false, R::Library},
      {u"C:\\pkg\\app.exe", u"C:\\App\\app.exe", 0, 0, false, R::SingleFile},
  };
  // Shared facts name an Access folder with 32-bit Access, the system folder and the Fonts folder.
  // Each case changes only whether the item is the uninstaller.
  const RouteFacts facts{false, u"C:\\Office", u"32", u"C:\\Windows\\system32", u"C:\\Windows\\Fonts"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    FileInstallItem item;
    item.SourcePath = c.source;
    item.TargetPath = c.target;
    item.AccessBits = c.access;
    item.NoUpgrade = static_cast<NoUpgrade>(c.noUpgrade);
    RouteFacts itemFacts = facts;
    itemFacts.uninstallerItem = c.uninstaller;
    // Compared through to_string so that a failure prints route names.
    EXPECT_EQ(to_string(c.want), to_string(RouteOf(item, itemFacts))) << "case " << i;
  }

  // Without an Access folder both Access flags skip.
  FileInstallItem item;
  item.TargetPath = u"C:\\App\\a.mdb";
  item.AccessBits = 32;
  // An empty Access folder skips an Access item even though its bits match the facts.
  EXPECT_EQ(R::AccessSkipped, RouteOf(item, RouteFacts{false, u"", u"32", u"C:\\Windows\\system32", u""}));
}

TEST(FileInstallRulesTest, ProgramFolderPermission) {
  using T = InstallType;
  struct Case {
    T declared, effective;
    bool setting;
    std::u16string_view folder, previous;
    bool uninstallData;
    bool want;
  };
  // A folder named after the program, in any case and with a suffix such as " 2", may be
  // overwritten when the setting is on, unless uninstall data is present. An upgrade whose
  // effective type is Patch may overwrite the folder it upgrades, compared without regard to case
  // or a trailing backslash. A plain Application with the same previous folder may not, and a
  // declared Patch always may.
  const Case cases[] = {
      {T::Application, T::Application, true, u"C:\\Program Files\\Editor", u"", false, true},
      {T::Application, T::Application, true, u"C:\\Program Files\\EDITOR 2", u"", false, true},
      {T::Application, T::Application, true, u"C:\\Tools", u"", false, false},  // not named after the program
      {T::Application, T::Application, true, u"C:\\Program Files\\Editor", u"", true, false},  // another's data
      {T::Application, T::Application, false, u"C:\\Program Files\\Editor", u"", false, false},
      // An upgrade into the folder it upgrades, whatever its name.
      {T::ApplicationWithUpgradeSupport, T::Patch, true, u"C:\\Tools", u"c:\\tools\\", false, true},
      {T::ApplicationWithUpgradeSupport, T::Patch, true, u"C:\\Tools", u"C:\\Old", false, false},
      {T::Application, T::Application, true, u"C:\\Tools", u"C:\\Tools", false, false},  // not an upgrade
      // A patch may always replace.
      {T::Patch, T::Patch, false, u"C:\\Tools", u"", true, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SetupSettings settings;
    settings.NAME = u"Editor";
    settings.DeclaredType = c.declared;
    settings.EffectiveType = c.effective;
    settings.PROGRAMFOLDEROVERWRITE = c.setting;
    EXPECT_EQ(c.want, ProgramFolderOverwriteAllowed({&settings, c.folder, c.previous, c.uninstallData})) << "case " << i;
  }
}

TEST(FileInstallRulesTest, ExistingTargetMatrix) {
  using E = ExistingTarget;
  // patch, in program folder, permission, multiple-file item, overwrite mode.
  struct Case {
    ExistingTargetFacts facts;
    E want;
  };
  // A patch always overwrites. Inside the program folder with permission, the target is
  // overwritten; without permission, a single item is kept and a multiple-file item aborts.
  // Outside the program folder only the overwrite mode counts: 1 overwrites, while 0 and 2 keep.
  const Case cases[] = {
      {{true, true, false, true, 0}, E::Overwrite},    {{true, false, false, false, 0}, E::Overwrite},
      {{false, true, true, false, 0}, E::Overwrite},   {{false, true, true, true, 0}, E::Overwrite},
      {{false, true, false, false, 1}, E::Keep},       {{false, true, false, true, 1}, E::Abort},
      {{false, false, false, false, 1}, E::Overwrite}, {{false, false, true, true, 0}, E::Keep},
      {{false, false, false, true, 1}, E::Overwrite},  {{false, false, true, false, 2}, E::Keep},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(to_string(cases[i].want), to_string(DecideExistingTarget(cases[i].facts))) << "case " << i;
}

TEST(FileInstallRulesTest, ProgressMarks) {
  struct Case {
    size_t entries, steps;
    std::vector<size_t> marked;
  };
  // Marks fall on 1-based entries at a stride of entries/steps (at least 1), with at most `steps`
  // marks. For example, 25 entries over 11 steps is stride 2: 1, 3, …, 21, stopping at 11 marks
  // before 23 and 25. 100 over 4 is stride 25: 1, 26, 51, 76. Zero steps or zero entries mark
  // nothing.
  const Case cases[] = {
      {5, 11, {1, 2, 3, 4, 5}},
      {11, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {12, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {25, 11, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21}},
      {100, 4, {1, 26, 51, 76}},
      {3, 0, {}},
      {0, 11, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const StepMarks marks = SpreadSteps(cases[i].entries, cases[i].steps);
    std::vector<size_t> marked;
    for (size_t entry = 1; entry <= cases[i].entries; ++entry)
      if (marks.Marked(entry)) marked.push_back(entry);
    EXPECT_EQ(cases[i].marked, marked) << "case " << i;
  }
}

}  // namespace
}  // namespace kvo
