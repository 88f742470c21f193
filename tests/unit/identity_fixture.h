// An engine on 64-bit Windows 10 whose shell folders exist, run by the
// administrator "PC\tester" unless a test makes it elevated from a standard
// user's logon.
#pragma once

#include <string_view>

#include "definition/folder_setup.h"
#include "inspect/os_info.h"
#include "test_support.h"

namespace kvo::test {

struct IdentityFixture : EngineFixture {
  explicit IdentityFixture(std::u16string_view switches = u"") {
    ctx.session.CommandLine = switches;
    ctx.session.RunModeKnown = true;
    DetectOs(ctx.os, fake.system, {});
    AddShellFolders();
    SetupFolders(ctx);
  }

  void AddShellFolders() {
    for (const auto& [number, path] : fake.folders.shell) fake.files.AddFolder(path);
    for (const auto& [sid, table] : fake.folders.userShell)
      for (const auto& [number, path] : table) fake.files.AddFolder(path);
  }

  // "PC\admin" elevated the engine from "PC\bob"'s logon, whose shell runs
  // in the engine's session.
  void ElevateFromStandardUser() {
    fake.accounts.ElevateFromStandardUser();
    AddShellFolders();
  }
};

}  // namespace kvo::test
