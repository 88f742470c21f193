// The file-system layer on the real system: copies, moves across folders,
// paths longer than 260 characters, a file locked by another process, tree
// removal and the mutex wait. Run by the end-to-end harness in an empty
// folder; writes one line per check to fscheck-results.txt and exits with 0
// when every check passed.
//
//   fscheck
//   fscheck --hold-file PATH READY-EVENT RELEASE-EVENT   (child: holds PATH unshared)
//   fscheck --hold-mutex NAME MILLISECONDS READY-EVENT   (child: owns the mutex)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/fs/file_layer.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "tests/e2e/check_support.h"

namespace {

using kvo::Bytes;
using kvo::NumberedError;
using kvo::FileLayer;
using kvo::win32::FromWide;
using kvo::win32::Wide;
using kvo::e2e::Results;
using kvo::e2e::U8;
using kvo::e2e::WriteBytes;

// The error that `operation` raises, as "number description".
std::string Raised(const std::function<void()>& operation) {
  // Runs `operation` and reports only a NumberedError; any other exception passes through to the
  // caller, and one escaping a group is caught only by the NumberedError handler in wWinMain's
  // loop.
  try {
    operation();
  } catch (const NumberedError& e) {
    // The text is the number, one space, then the UTF-8 description, so checks can test the number
    // alone with starts_with("58 ") or match the whole string.
    return std::to_string(e.Number()) + " " + U8(e.Description());
  }
  // Returned when `operation` finished without raising, so a check expecting an error fails with a
  // readable detail instead of an empty string.
  return "nothing";
}

// Full path of the running executable, used to start this same program as a child and to read its
// machine type.
std::u16string SelfPath() {
  std::wstring buffer(32768, L'\0');
  // GetModuleFileNameW returns the number of characters written, so the resize trims the zero
  // padding of the 32768-wide buffer.
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return FromWide(buffer);
}

// A child of this program, started with `arguments`; 0 when it did not start.
HANDLE StartChild(const std::u16string& arguments) {
  // Quoting the program path keeps a folder with spaces from splitting it; CreateProcessW may
  // write into the command line, hence a non-const wstring passed through data().
  std::wstring line = L"\"" + Wide(SelfPath()) + L"\" " + Wide(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return nullptr;
  // Only the process handle is needed for waiting, so the thread handle is closed at once to avoid
  // leaking it.
  CloseHandle(process.hThread);
  return process.hProcess;
}

// The child's signal that it holds what it was asked to hold.
bool WaitReady(HANDLE ready, HANDLE child) {
  const HANDLE both[] = {ready, child};
  // True only when the ready event (index 0) is signalled first; a child that exits before
  // signalling, or 20 seconds passing, gives false so the caller reports a failed start instead of
  // hanging.
  return WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
}

std::u16string UniqueName(std::u16string_view what) {
  // The process id in the name keeps the events and mutex of two concurrent runs apart, e.g.
  // "KVO-fscheck-ready-4242".
  return u"KVO-fscheck-" + std::u16string(what) + u"-" + kvo::Decimal(GetCurrentProcessId());
}

void CheckCopies(FileLayer& layer, Results& r, const std::u16string& work) {
  const std::u16string src = work + u"\\copy-src", dst = work + u"\\copy-dst";
  CreateDirectoryW(Wide(src).c_str(), nullptr);
  CreateDirectoryW(Wide(dst).c_str(), nullptr);
  Bytes payload(1024 * 1024);
  // A patterned payload (byte i is i*7 truncated to 8 bits) makes a misplaced or dropped block
  // show up in the byte comparison below.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
  WriteBytes(src + u"\\one.bin", payload);
  WriteBytes(src + u"\\ro.txt", Bytes{'r', 'o'});
  SetFileAttributesW(Wide(src + u"\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);

  bool verify = true;
  // Reset so the counter holds only this copy: 1 MiB is 1024 kilobytes, which is 1024*10000 in
  // ten-thousandths.
  layer.CopiedKilobytes = {};
  // `verify` is passed by reference and must still be true afterwards; 2 is the attribute value to
  // apply, and FILE_ATTRIBUTE_HIDDEN is 2.
  const bool copied = kvo::BestFileCopy(layer, src + u"\\one.bin", dst + u"\\one.bin", verify, false, 2, 0);
  r.Check("copy: BestFileCopy with verification", copied && verify);
  r.Check("copy: copied kilobytes", layer.CopiedKilobytes.tenThousandths == 1024 * 10000,
          std::to_string(layer.CopiedKilobytes.tenThousandths));
  // Wine reports the archive bit on every file, so only the bits asked for are compared.
  r.Check("copy: attribute bits applied", (kvo::GetAttr(layer, dst + u"\\one.bin") & 0x7) == FILE_ATTRIBUTE_HIDDEN,
          std::to_string(kvo::GetAttr(layer, dst + u"\\one.bin")));
  r.Check("copy: bytes equal", kvo::ReadFileBytes(layer, dst + u"\\one.bin") == payload);
  // The true argument is the CD-source case: the read-only bit set on ro.txt must not reach the
  // copy, so its low three bits are expected to be zero.
  kvo::BestFileCopy(layer, src + u"\\ro.txt", dst + u"\\ro.txt", verify, true, kvo::kNoAttributes, 0);
  r.Check("copy: read-only source copied from a CD is made normal", (kvo::GetAttr(layer, dst + u"\\ro.txt") & 0x7) == 0,
          std::to_string(kvo::GetAttr(layer, dst + u"\\ro.txt")));
  // Renaming onto an existing destination must raise and must leave the source file where it was.
  r.Check("copy: NameU onto an existing file raises 58",
          Raised([&] { kvo::NameU(layer, src + u"\\one.bin", dst + u"\\one.bin"); }).starts_with("58 ") &&
              kvo::FileExists(layer, src + u"\\one.bin"));
}

void CheckMoves(FileLayer& layer, Results& r, const std::u16string& work) {
  const std::u16string from = work + u"\\move-from", to = work + u"\\move-to";
  for (const auto& folder : {from, from + u"\\folder", to, to + u"\\sub"}) CreateDirectoryW(Wide(folder).c_str(), nullptr);
  WriteBytes(from + u"\\a.txt", Bytes{'a'});
  WriteBytes(from + u"\\b.txt", Bytes{'b', 'b'});
  WriteBytes(from + u"\\folder\\inner.txt", Bytes{'i'});

  r.Check("move: file to another folder",
          kvo::NameU(layer, from + u"\\a.txt", to + u"\\sub\\a.txt") && kvo::FileExists(layer, to + u"\\sub\\a.txt") &&
              !kvo::FileExists(layer, from + u"\\a.txt"));
  // The source folder ends in a backslash; the move must still carry its contents and leave no
  // folder behind.
  r.Check("move: folder with a trailing backslash",
          kvo::NameU(layer, from + u"\\folder\\", to + u"\\folder") &&
              kvo::FileExists(layer, to + u"\\folder\\inner.txt") && !kvo::FolderExists(layer, from + u"\\folder"));
  bool verify = true;
  // A threshold of 1 makes BestFileCopy move rather than copy, so the source disappears and the
  // target holds the 2 bytes written above.
  r.Check("move: BestFileCopy with threshold 1 moves",
          kvo::BestFileCopy(layer, from + u"\\b.txt", to + u"\\b.txt", verify, false, kvo::kNoAttributes, 1) &&
              !kvo::FileExists(layer, from + u"\\b.txt") && kvo::GetFileSize(layer, to + u"\\b.txt") == 2);
  r.Check("move: missing source raises 53",
          Raised([&] { kvo::NameU(layer, from + u"\\none.txt", to + u"\\none.txt"); }).starts_with("53 "));
}

void CheckLongPaths(FileLayer& layer, Results& r, const std::u16string& work) {
  const std::u16string top = work + u"\\long";
  std::u16string deep = top;
  // Three folder levels of 100 'a', 'b' and 'c' characters: the work path plus 3*101 plus
  // "\file.txt" always exceeds 300 characters.
  for (int i = 0; i < 3; ++i) {
    deep += u'\\';
    deep.append(100, static_cast<char16_t>(u'a' + i));
  }
  const std::u16string file = deep + u"\\file.txt";
  r.Check("long: path is over 260 characters", file.size() > 300, std::to_string(file.size()));

  // LONGPATHINSTALL. (Wine takes plain long paths too, so the default
  // options cannot be told apart from it here.)
  layer.KeepTargetPathsShort = false;
  std::vector<std::u16string> created;
  // Only "long" and the three deep levels are new below the existing work folder, so exactly 4
  // created folders are expected.
  r.Check("long: folder path created", kvo::CreateFolderPath(layer, deep, false, 0, false, created) &&
                                           created.size() == 4 && kvo::FolderExists(layer, deep));
  const int slot = kvo::FindFreeSlot(layer);
  // The UTF-8 output here writes a byte order mark, which OpenForInput must detect as code page
  // 65001 with markPresent set.
  kvo::OpenForOutput(layer, file, slot, kvo::codepage::kUtf8, true);
  kvo::WriteText(layer, slot, u"first line", kvo::codepage::kDefault, true);
  kvo::WriteText(layer, slot, u"Grüße", kvo::codepage::kDefault, true);
  kvo::CloseFile(layer, slot);
  const kvo::InputEncoding encoding = kvo::OpenForInput(layer, file, slot, kvo::codepage::kDefault);
  std::u16string first, second;
  // ReadLine reports whether more lines follow: true after the first line, false after the second
  // and last.
  const bool more = kvo::ReadLine(layer, slot, first, kvo::codepage::kDefault, true);
  const bool last = kvo::ReadLine(layer, slot, second, kvo::codepage::kDefault, true);
  kvo::CloseFile(layer, slot);
  r.Check("long: text written and read back",
          encoding.detected == 65001 && encoding.markPresent && more && !last && first == u"first line" &&
              second == u"Grüße",
          U8(first) + "|" + U8(second));
  // 24 bytes: a 3-byte mark, "first line" plus CRLF (12) and "Grüße" plus CRLF (9, since ü and ß
  // take two bytes each in UTF-8).
  r.Check("long: size and existence", kvo::FileExists(layer, file) && kvo::GetFileSize(layer, file) == 3 + 12 + 9,
          std::to_string(kvo::GetFileSize(layer, file)));

  bool verify = true;
  r.Check("long: verified copy", kvo::BestFileCopy(layer, file, deep + u"\\copy.txt", verify, false, kvo::kNoAttributes, 0));
  r.Check("long: move out to a short path with the access reset",
          kvo::NameU(layer, deep + u"\\copy.txt", work + u"\\from-long.txt") &&
              kvo::GetFileSize(layer, work + u"\\from-long.txt") == 24 && !kvo::FileExists(layer, deep + u"\\copy.txt"));
  // Moving the file out to reset.txt and back restores `file`, which the rename check below needs
  // as its source.
  r.Check("long: system move with the access reset",
          kvo::UniMoveFile(layer, file, deep + u"\\reset.txt", true, true, true) &&
              kvo::UniMoveFile(layer, deep + u"\\reset.txt", file, true, true, true));
  r.Check("long: move within long paths",
          kvo::NameU(layer, file, deep + u"\\renamed.txt") && kvo::FileExists(layer, deep + u"\\renamed.txt"));

  // By now copy.txt was moved out and file.txt renamed, so renamed.txt is the only match; it is
  // compared with deep + name, so the listing must return plain paths with nothing added in front.
  const auto found = kvo::EnumerateEntries(layer, top, u"*.txt", kvo::ListKind::Files, {.recursive = true}).files;
  r.Check("long: listing gives plain full paths", found == std::vector<std::u16string>{deep + u"\\renamed.txt"},
          found.empty() ? "none" : U8(found[0]));
  r.Check("long: tree removed", kvo::RemoveFolderTree(layer, top, true, false) && !kvo::FolderExists(layer, top));
  // Restored so the groups that follow run with the layer's default short target paths.
  layer.KeepTargetPathsShort = true;
}

void CheckLockedFile(FileLayer& layer, Results& r, const std::u16string& work) {
  const std::u16string path = work + u"\\locked.txt";
  WriteBytes(path, Bytes{'l', 'o', 'c', 'k'});
  // Manual-reset events, created unsignalled and named so the child can open them by name.
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, Wide(UniqueName(u"ready")).c_str());
  const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, Wide(UniqueName(u"release")).c_str());
  const HANDLE child = StartChild(u"--hold-file \"" + path + u"\" " + UniqueName(u"ready") + u" " + UniqueName(u"release"));
  if (!child || !WaitReady(ready, child)) {
    r.Check("locked: child holds the file", false, "child did not start");
    return;
  }
  r.Check("locked: a locked file exists", kvo::FileExists(layer, path));
  // Raised runs a second time only to give the detail text when the comparison fails.
  r.Check("locked: opening it raises the sharing violation",
          Raised([&] { kvo::OpenForInput(layer, path, 1, -1); }) == "-2147220991 OpenForInput error 32",
          Raised([&] { kvo::OpenForInput(layer, path, 1, -1); }));
  r.Check("locked: deleting it raises",
          Raised([&] { kvo::UniRemoveFile(layer, path); }) == "-2147220991 UniRemoveFile error 32");
  bool verify = true;
  r.Check("locked: copying it raises from the plain copy",
          Raised([&] { kvo::BestFileCopy(layer, path, work + u"\\copy-of-locked.txt", verify, false, -1, 0); }) ==
              "-2147220991 OpenForBinaryInput error 32");
  // Release lets the child close its handle; waiting for the child to exit makes sure the lock is
  // gone before the delete is tried.
  SetEvent(release);
  WaitForSingleObject(child, 20000);
  CloseHandle(child);
  r.Check("locked: deleted once released", kvo::UniRemoveFile(layer, path) && !kvo::FileExists(layer, path));
  CloseHandle(ready);
  CloseHandle(release);
}

void MakeTree(const std::u16string& tree) {
  // The read-only file, the hidden read-only folder and the system-hidden file make removal deal
  // with attributes, not only with nesting.
  for (const auto sub : {u"", u"\\a", u"\\a\\b", u"\\a\\b\\c", u"\\hidden"})
    CreateDirectoryW(Wide(tree + sub).c_str(), nullptr);
  for (const auto name : {u"\\x.txt", u"\\a\\y.dat", u"\\a\\b\\c\\z.bin", u"\\hidden\\h.txt"})
    WriteBytes(tree + name, Bytes{'t'});
  SetFileAttributesW(Wide(tree + u"\\a\\y.dat").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(Wide(tree + u"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(Wide(tree + u"\\hidden\\h.txt").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
}

void CheckTreeRemoval(FileLayer& layer, Results& r, const std::u16string& work) {
  const std::u16string tree = work + u"\\tree";
  MakeTree(tree);
  r.Check("tree: removed by listing", kvo::RemoveFolderTree(layer, tree, true, false) && !kvo::FolderExists(layer, tree));
  MakeTree(tree);
  // The fourth argument true selects walking, per the check name, and the trailing backslash on
  // the path must be accepted as well.
  r.Check("tree: removed by walking", kvo::RemoveFolderTree(layer, tree + u"\\", true, true) &&
                                          !kvo::FolderExists(layer, tree));

  const std::u16string outside = work + u"\\outside";
  CreateDirectoryW(Wide(outside).c_str(), nullptr);
  WriteBytes(outside + u"\\keep.txt", Bytes{'k'});
  MakeTree(tree);
  // Making a directory link can be refused without the needed privilege; the links check is then
  // skipped and the tree removed so that the work folder can still go.
  if (!CreateSymbolicLinkW(Wide(tree + u"\\link").c_str(), Wide(outside).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    r.Skip("tree: links", "the system made no directory link (error " + std::to_string(GetLastError()) + ")");
    kvo::RemoveFolderTree(layer, tree, true, true);
    return;
  }
  // The tree now holds a link to `outside`, whose keep.txt must survive both kinds of removal.
  kvo::RemoveFolderTree(layer, tree, true, false);
  r.Check("tree: removal by listing leaves a link's target alone", kvo::FileExists(layer, outside + u"\\keep.txt"));
  r.Check("tree: walking removes the link, not its target",
          kvo::RemoveFolderTree(layer, tree, true, true) && kvo::FileExists(layer, outside + u"\\keep.txt"));
}

void CheckMutexWait(FileLayer& layer, Results& r) {
  const std::u16string name = UniqueName(u"mutex");
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, Wide(UniqueName(u"mutex-ready")).c_str());
  r.Check("mutex: none at first", !kvo::MutexExists(layer, name));
  // The child holds the mutex for 2500 ms; the check below allows 2400 ms for timer granularity
  // and 8000 ms as an upper bound.
  const HANDLE child = StartChild(u"--hold-mutex " + name + u" 2500 " + UniqueName(u"mutex-ready"));
  if (!child || !WaitReady(ready, child)) {
    r.Check("mutex: child holds the mutex", false, "child did not start");
    return;
  }
  r.Check("mutex: held by another process", kvo::MutexExists(layer, name));
  ULONGLONG start = GetTickCount64();
  // With a limit of 0 the check expects the wait to last until the holder releases and then return
  // 0.
  const int gone = kvo::WaitWhileMutexExists(layer, name, 0);
  const ULONGLONG waited = GetTickCount64() - start;
  r.Check("mutex: wait ends when the holder lets go", gone == 0 && waited >= 2400 && waited < 8000,
          std::to_string(gone) + " after " + std::to_string(waited) + " ms");
  WaitForSingleObject(child, 10000);
  CloseHandle(child);

  // The manual-reset event is still signalled by the first child; without the reset WaitReady
  // would return before the second child holds the mutex.
  ResetEvent(ready);
  // Holding for 30 seconds outlasts the limited wait, so the wait must end by its limit; hence the
  // TerminateProcess afterwards.
  const HANDLE holder = StartChild(u"--hold-mutex " + name + u" 30000 " + UniqueName(u"mutex-ready"));
  if (!holder || !WaitReady(ready, holder)) {
    r.Check("mutex: second child holds the mutex", false, "child did not start");
    return;
  }
  start = GetTickCount64();
  // With a limit of 2 the check expects a result of 1 after at least 2900 ms.
  const int still = kvo::WaitWhileMutexExists(layer, name, 2);
  const ULONGLONG limited = GetTickCount64() - start;
  r.Check("mutex: wait gives up at its limit", still == 1 && limited >= 2900 && limited < 8000,
          std::to_string(still) + " after " + std::to_string(limited) + " ms");
  TerminateProcess(holder, 0);
  WaitForSingleObject(holder, 10000);
  CloseHandle(holder);
  CloseHandle(ready);
}

void CheckOthers(FileLayer& layer, Results& r, const std::u16string& work) {
  const std::u16string ansi = work + u"\\ansi.txt";
  const int slot = kvo::FindFreeSlot(layer);
  kvo::OpenForOutput(layer, ansi, slot, kvo::codepage::kAnsi, true);
  kvo::WriteText(layer, slot, u"Grüße", kvo::codepage::kDefault, true);
  kvo::CloseFile(layer, slot);
  const kvo::FileContents contents = kvo::GetContents(layer, ansi, kvo::codepage::kDefault);
  // WriteText's true flag appends CRLF, so the read text carries it; a code page of 0 is the
  // expected answer for a file without a mark.
  r.Check("text: ANSI through the system's code page", contents.text == u"Grüße\r\n" && contents.codePage == 0,
          U8(contents.text));
  r.Check("write test", kvo::TestFolderWritable(layer, work, kvo::WriteTest::Both) &&
                            !kvo::FileExists(layer, work + u"\\kdjkfjpop76.dat"));
  // The expected "x86" holds only when this program is built as a 32-bit executable.
  r.Check("machine of this program", kvo::ExecutableMachine(layer, SelfPath()) == u"x86",
          U8(kvo::ExecutableMachine(layer, SelfPath())));
  // '<' is not allowed in Windows file names, so opening for output must raise 53.
  r.Check("bad name raises 53", Raised([&] { kvo::OpenForOutput(layer, work + u"\\a<b.txt", 1, 0, true); }).starts_with("53 "));
  // ansi.txt exists in the work folder, so a pattern match would wrongly report *.txt as an
  // existing file.
  r.Check("wildcard is no file", !kvo::FileExists(layer, work + u"\\*.txt"));
  r.Check("every slot closed", kvo::FindFreeSlot(layer) == 1);
}

int HoldFile(const std::wstring& path, const std::wstring& ready, const std::wstring& release) {
  // Share mode 0 opens the file exclusively, so any other open in the parent meets the sharing
  // violation.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Returning before setting `ready` lets the parent's WaitReady see the exit and report that the
  // child did not start.
  if (file == INVALID_HANDLE_VALUE) return 2;
  const HANDLE go = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, release.c_str());
  const HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str());
  SetEvent(done);
  // The lock is dropped after 60 seconds at the latest, even if the parent never signals release.
  WaitForSingleObject(go, 60000);
  CloseHandle(file);
  return 0;
}

int HoldMutex(const std::wstring& name, DWORD milliseconds, const std::wstring& ready) {
  // TRUE makes this process the initial owner, so MutexExists in the parent sees it held from the
  // ready signal on.
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (!mutex) return 2;
  const HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str());
  SetEvent(done);
  Sleep(milliseconds);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // Exactly four arguments after the program name select one of the two child roles; anything else
  // runs the checks.
  if (argc == 5 && std::wstring(argv[1]) == L"--hold-file") return HoldFile(argv[2], argv[3], argv[4]);
  if (argc == 5 && std::wstring(argv[1]) == L"--hold-mutex")
    return HoldMutex(argv[2], static_cast<DWORD>(_wtoi(argv[3])), argv[4]);

  kvo::win32::Win32Platform platform;
  kvo::Platform& system = platform.Get();
  FileLayer layer(system.files, system.waits, system.codePages);
  const std::u16string work = kvo::e2e::CurrentFolder() + u"\\fscheck-work";
  // A work folder left by an earlier run is removed first, so each check starts from empty
  // folders.
  kvo::RemoveFolderTree(layer, work, true, false);
  CreateDirectoryW(Wide(work).c_str(), nullptr);

  Results results;
  // The groups run in this order; the mutex wait uses no files, so it takes no work folder.
  const std::pair<const char*, std::function<void()>> groups[] = {
      {"copies", [&] { CheckCopies(layer, results, work); }},
      {"moves", [&] { CheckMoves(layer, results, work); }},
      {"long paths", [&] { CheckLongPaths(layer, results, work); }},
      {"locked file", [&] { CheckLockedFile(layer, results, work); }},
      {"tree removal", [&] { CheckTreeRemoval(layer, results, work); }},
      {"mutex wait", [&] { CheckMutexWait(layer, results); }},
      {"others", [&] { CheckOthers(layer, results, work); }},
  };
  // A NumberedError escaping a group is recorded as one failed check named after the group, and
  // the remaining groups still run.
  for (const auto& [name, run] : groups) {
    try {
      run();
    } catch (const NumberedError& e) {
      results.Check(name, false, "raised " + std::to_string(e.Number()) + " " + U8(e.Description()));
    }
  }
  kvo::CloseFile(layer, -1);
  results.Check("work folder removed", kvo::RemoveFolderTree(layer, work, true, false));

  // Save writes the lines and gives the process exit code, 0 only when every check passed.
  return results.Save(L"fscheck-results.txt");
}
