// The file phase on the real system: a silent install of a small payload
// through InstallFiles and the Windows back end (a program folder that must
// be made, a wildcard line, a recursive line with a hidden and an empty
// folder, a read-only file, a read-only file replaced outside the program
// folder, the uninstaller installed, kept when older and replaced when
// newer by its version resource), then our own reading of version resources
// against GetFileVersionInfoW on the same files. Run by the end-to-end
// harness in the package folder beside tiny-old.exe and tiny-new.exe; writes
// filecheck-results.txt and leaves "Install Log-FileCheck.txt" there.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/file_install.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "platform/pe_resources.h"
#include "engine/version_resource.h"
#include "engine/versions.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "tests/e2e/check_support.h"

namespace {

using kvo::Bytes;
using kvo::FileInstallItem;
using kvo::RunContext;
using kvo::e2e::Results;
using kvo::e2e::U8;
using kvo::win32::Wide;

// One payload file, given by its path under the payload folder and its size; its index in kPayload
// seeds its contents.
struct PayloadFile {
  std::u16string_view relative;
  size_t size;
};

// Ten files. c.log does not match the docs line's *.txt, and hidden\h.txt sits in a folder that
// Prepare hides.
constexpr PayloadFile kPayload[] = {
    {u"readme.txt", 1000},        {u"docs\\a.txt", 10},          {u"docs\\b.txt", 20},
    {u"docs\\c.log", 30},         {u"tree\\top.dat", 4096},      {u"tree\\x\\mid.dat", 5000},
    {u"tree\\x\\y\\deep.dat", 70000}, {u"tree\\hidden\\h.txt", 3}, {u"locked.txt", 12},
    {u"shared.txt", 33},
};

// Byte i is i*13 + seed cut to 8 bits; seed 2 gives 2, 15, 28, ..., so files of the same size
// still differ.
Bytes Contents(size_t size, size_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

// Creates every ancestor, then the path itself; failures for folders that already exist are
// ignored. For "C:\a\b" it tries "C:", then "C:\a", then "C:\a\b".
void MakeFolders(const std::u16string& path) {
  for (size_t i = 0; (i = path.find(u'\\', i + 1)) != std::u16string::npos;)
    CreateDirectoryW(Wide(path.substr(0, i)).c_str(), nullptr);
  CreateDirectoryW(Wide(path).c_str(), nullptr);
}

DWORD Attributes(const std::u16string& path) { return GetFileAttributesW(Wide(path).c_str()); }

// A missing or unreadable file reads as empty, which never equals any payload's contents because
// every payload size is nonzero.
Bytes BytesOf(RunContext& ctx, const std::u16string& path) {
  try {
    return kvo::ReadFileBytes(ctx, path);
  } catch (const kvo::NumberedError&) {
    return {};
  }
}

FileInstallItem Item(std::u16string source, std::u16string target) {
  FileInstallItem item;
  item.SourcePath = std::move(source);
  item.TargetPath = std::move(target);
  return item;
}

// Prepare must run first: it writes the source files and fills the session that every install
// reads.
class FileCheck {
 public:
  FileCheck(RunContext& ctx, Results& r) : ctx_(ctx), r_(r) {}

  void Prepare() {
    for (size_t i = 0; i < std::size(kPayload); ++i) {
      const std::u16string path = source_ + u"\\" + std::u16string(kPayload[i].relative);
      MakeFolders(path.substr(0, path.rfind(u'\\')));
      kvo::e2e::WriteBytes(path, Contents(kPayload[i].size, i));
    }
    MakeFolders(source_ + u"\\tree\\empty");
    // The hidden attribute is set on the source folder, so the check can see whether the install
    // keeps it.
    SetFileAttributesW(Wide(source_ + u"\\tree\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    MakeFolders(work_ + u"\\Shared");
    // A read-only file already at the shared target, which the install must replace.
    kvo::e2e::WriteBytes(shared_, Bytes{'o', 'l', 'd'});
    SetFileAttributesW(Wide(shared_).c_str(), FILE_ATTRIBUTE_READONLY);

    auto& s = ctx_.session;
    // The source folder is the current folder, which holds tiny-old.exe and tiny-new.exe.
    s.SourceFolder = work_;
    s.TempFolder = std::u16string(kvo::WithoutTrailingBackslash(ctx_.platform.folders.Temp()));
    s.WindowsFolder = ctx_.platform.folders.Windows();
    s.SystemFolder = ctx_.platform.folders.System();
    s.ProgramFolder = program_;
    s.RunMode = kvo::RunMode::Silent;
    s.RunModeKnown = true;
    ctx_.settings.NAME = u"FileCheck";
    ctx_.settings.UninstallerFileName = u"Uninstall-FileCheck.exe";
    // The uninstaller is staged in the temp folder under this name; CheckUninstaller expects the
    // file phase to remove the staged copy.
    uninstallerSource_ = s.TempFolder + u"\\S-Uninstall-FileCheck.exe";
  }

  // A fresh install of the whole payload.
  void InstallPayload() {
    StageUninstaller(u"tiny-new.exe");
    auto& items = ctx_.records.installItems;
    items = {Item(uninstallerSource_, uninstaller_),
             Item(source_ + u"\\readme.txt", program_ + u"\\readme.txt"),
             Item(source_ + u"\\docs\\*.txt", program_ + u"\\docs\\*.txt"),
             Item(source_ + u"\\tree\\*.*<RECURSIVE>", program_ + u"\\tree\\*.*"),
             Item(source_ + u"\\locked.txt", program_ + u"\\locked.txt"),
             Item(source_ + u"\\shared.txt", shared_)};
    // items[4] is locked.txt, which the check below expects to end up read-only; items[5] is
    // shared.txt, which is allowed to overwrite the read-only file at its target.
    items[4].Attributes = 1;
    items[5].OverwriteMode = 1;
    if (!Install("payload")) return;

    for (size_t i = 0; i < std::size(kPayload); ++i) {
      const std::u16string relative(kPayload[i].relative);
      if (relative == u"docs\\c.log") continue;
      // shared.txt goes outside the program folder; every other file lies under program_ by the
      // same relative path.
      const std::u16string target = relative == u"shared.txt" ? shared_ : program_ + u"\\" + relative;
      r_.Check("payload: " + U8(relative) + " in place with its size and bytes",
               BytesOf(ctx_, target) == Contents(kPayload[i].size, i), U8(target));
    }
    r_.Check("payload: the wildcard left c.log out", !kvo::FileExists(ctx_, program_ + u"\\docs\\c.log"));
    r_.Check("payload: read-only by its line", (Attributes(program_ + u"\\locked.txt") & FILE_ATTRIBUTE_READONLY) != 0,
             std::to_string(Attributes(program_ + u"\\locked.txt")));
    r_.Check("payload: a read-only file outside replaced with overwrite",
             (Attributes(shared_) & FILE_ATTRIBUTE_READONLY) == 0, std::to_string(Attributes(shared_)));
    r_.Check("payload: the hidden folder stays hidden",
             (Attributes(program_ + u"\\tree\\hidden") & FILE_ATTRIBUTE_HIDDEN) != 0);
    r_.Check("payload: the empty folder is made", kvo::FolderExists(ctx_, program_ + u"\\tree\\empty"));

    const auto& state = ctx_.session.FileInstall;
    r_.Check("payload: nine files recorded as installed", state.InstalledFilesList.size() == 9,
             std::to_string(state.InstalledFilesList.size()));
    const auto& created = state.CreatedFoldersList;
    // Eight folders are made: Programs, the program folder, docs, tree, tree\x, tree\x\y,
    // tree\hidden and tree\empty. Every folder after the first must find its parent earlier in the
    // list, or have work_ as its parent; tree\x\y, for example, needs tree\x before it.
    bool parentsFirst = created.size() == 8 && created[0] == work_ + u"\\Programs" && created[1] == program_;
    for (size_t i = 1; parentsFirst && i < created.size(); ++i) {
      const std::u16string parent = created[i].substr(0, created[i].rfind(u'\\'));
      const auto at = std::find(created.begin(), created.end(), parent);
      parentsFirst = at == created.end() ? parent == work_ : at < created.begin() + static_cast<std::ptrdiff_t>(i);
    }
    r_.Check("payload: eight folders recorded, parents first", parentsFirst, std::to_string(created.size()));
    CheckUninstaller("payload", u"tiny-new.exe");
  }

  // An older uninstaller leaves the newer one; a newer one replaces it.
  void ReplaceUninstallerByVersion() {
    // tiny-old.exe carries the older version resource, so the installed tiny-new.exe must stay in
    // place.
    StageUninstaller(u"tiny-old.exe");
    ctx_.records.installItems = {Item(uninstallerSource_, uninstaller_)};
    if (Install("older uninstaller")) CheckUninstaller("older uninstaller", u"tiny-new.exe");

    // The old file is copied into place directly, so the next install finds an older uninstaller
    // to replace.
    CopyFileW(Wide(work_ + u"\\tiny-old.exe").c_str(), Wide(uninstaller_).c_str(), FALSE);
    StageUninstaller(u"tiny-new.exe");
    ctx_.records.installItems = {Item(uninstallerSource_, uninstaller_)};
    if (Install("newer uninstaller")) CheckUninstaller("newer uninstaller", u"tiny-new.exe");
  }

  // Our reading of version resources and the system's agree.
  void CompareVersionReading() {
    const std::u16string system = ctx_.session.SystemFolder;
    const std::u16string files[] = {work_ + u"\\tiny-old.exe", work_ + u"\\tiny-new.exe", system + u"\\kernel32.dll",
                                    system + u"\\user32.dll",  system + u"\\msvcrt.dll",  system + u"\\shell32.dll",
                                    work_ + u"\\setup.exe",    source_ + u"\\readme.txt"};
    for (const auto& path : files) {
      // theirs comes from the system's resource reader and ours from parsing the file's bytes;
      // readme.txt has no resource, so both should read "none".
      const auto theirs = ctx_.platform.resources.VersionBlock(path);
      const auto ours = kvo::VersionBlockOfImage(BytesOf(ctx_, path));
      // A missing block, a block that cannot be parsed and a block without FileVersion all render
      // as "none", so two misses compare equal.
      const auto version = [](const std::optional<Bytes>& block) -> std::string {
        const auto parsed = block ? kvo::VersionResource::Parse(*block) : std::nullopt;
        return parsed && parsed->FileVersion() ? U8(kvo::VersionText(*parsed->FileVersion())) : "none";
      };
      const std::string name = U8(path.substr(path.rfind(u'\\') + 1));
      r_.Check("versions: " + name + " read alike", version(theirs) == version(ours),
               "system " + version(theirs) + ", ours " + version(ours));
      // The system's buffer holds the resource and room of its own after it.
      if (ours && theirs && name.starts_with("tiny"))
        r_.Check("versions: " + name + " block byte for byte",
                 theirs->size() >= ours->size() && std::equal(ours->begin(), ours->end(), theirs->begin()));
    }
    r_.Check("versions: tiny-old.exe is 1.2.3.4",
             kvo::ReadFileVersion(ctx_.platform.resources, work_ + u"\\tiny-old.exe").has_value() &&
                 kvo::VersionText(*kvo::ReadFileVersion(ctx_.platform.resources, work_ + u"\\tiny-old.exe")) ==
                     u"1.2.3.4");
  }

 private:
  // An existing staged copy is overwritten.
  void StageUninstaller(std::u16string_view from) {
    CopyFileW(Wide(work_ + u"\\" + std::u16string(from)).c_str(), Wide(uninstallerSource_).c_str(), FALSE);
  }

  // Runs the file phase; false when it stopped or aborted.
  bool Install(const std::string& what) {
    // The phase can stop by throwing RunStopped, or return with a nonzero exit code or the abort
    // flag set; each of these fails the check.
    try {
      kvo::InstallFiles(ctx_, kvo::FilePhaseInput{});
    } catch (const kvo::RunStopped&) {
      r_.Check(what + ": the file phase ran through", false, "stopped with " + std::to_string(ctx_.session.ExitCode));
      return false;
    }
    const bool ok = ctx_.session.ExitCode == 0 && !ctx_.session.FileInstall.AbortFlag;
    r_.Check(what + ": the file phase ran through", ok, "exit code " + std::to_string(ctx_.session.ExitCode));
    return ok;
  }

  // The installed uninstaller is compared byte for byte with the expected file in the source
  // folder.
  void CheckUninstaller(const std::string& what, std::u16string_view expected) {
    r_.Check(what + ": the uninstaller is " + U8(expected),
             BytesOf(ctx_, uninstaller_) == BytesOf(ctx_, work_ + u"\\" + std::u16string(expected)));
    r_.Check(what + ": its staged copy is gone", !kvo::FileExists(ctx_, uninstallerSource_));
  }

  RunContext& ctx_;
  Results& r_;
  // work_ is declared before the members built from it, which their initialisers need;
  // uninstallerSource_ is set later, in Prepare.
  const std::u16string work_ = kvo::e2e::CurrentFolder();
  const std::u16string source_ = work_ + u"\\payload";
  const std::u16string program_ = work_ + u"\\Programs\\FileCheck App";
  const std::u16string uninstaller_ = program_ + u"\\Uninstall-FileCheck.exe";
  const std::u16string shared_ = work_ + u"\\Shared\\shared.txt";
  std::u16string uninstallerSource_;
};

}  // namespace

// Prepare runs outside the try block. The log is closed before the version comparison, which does
// not write to it. An unexpected exception becomes one FAIL line, and the results are saved either
// way.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kvo::win32::Win32Platform platform;
  RunContext ctx(platform.Get());
  Results results;
  FileCheck check(ctx, results);
  check.Prepare();
  try {
    kvo::CreateLog(ctx);
    check.InstallPayload();
    check.ReplaceUninstallerByVersion();
    kvo::CloseLog(ctx);
    check.CompareVersionReading();
  } catch (const std::exception& e) {
    results.Check("no unexpected failure", false, e.what());
  }
  return results.Save(L"filecheck-results.txt");
}
