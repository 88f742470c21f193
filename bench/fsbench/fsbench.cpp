// Times how installed files are copied: a plain CopyFileW loop (mode a),
// BestFileCopy with verification (b), BestFileCopy moving every file (c),
// and, for reference, a plain MoveFileExW loop (m), over one payload; and the
// whole file phase (i): InstallFiles with its log, one recursive line that
// makes the target's folders itself. Run by bench/fs-copy.sh and
// bench/file-install.sh under Wine.
//
//   fsbench prepare FOLDER          makes FOLDER\payload
//   fsbench run a|b|c|m|i FOLDER    copies or moves the payload to FOLDER\target;
//                                   prints "seconds S" for the copying alone
//   fsbench run p FOLDER            as i, then the count and seconds of each
//                                   file-system and clock call of the phase
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/file_install.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"

namespace {

using kvo::win32::FromWide;
using kvo::win32::Wide;

// Layout spreads these over 20 top folders of 10 subfolders each, kSmallFiles / 200 files per
// subfolder, so 2000 gives 10 files a subfolder; a count that is not a multiple of 200 loses the
// remainder.
constexpr int kSmallFiles = 2000;  // of 4 KiB, in nested folders
// Written straight into the payload folder, beside the d0..d19 folders.
constexpr int kBigFiles = 5;       // of 20 MiB

// Writes `size` bytes in chunks of at most 64 KiB, cut from one repeated block; CREATE_ALWAYS
// truncates a file left by an earlier prepare. 20 MiB takes 320 full writes and 4 KiB takes one
// write of 4096 bytes. The loop stops at the first failed or short write, and the handle is closed
// either way.
bool WriteFileOf(const std::wstring& path, size_t size, unsigned seed) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> block(64 * 1024);
  // The byte pattern depends on `seed`, so files written with different seeds get different
  // contents.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + seed);
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    // The last chunk is the remainder: 10000 bytes gives one write of 10000, since the block is
    // 65536.
    const DWORD want = static_cast<DWORD>(std::min(block.size(), size - done));
    DWORD written = 0;
    ok = WriteFile(file, block.data(), want, &written, nullptr) && written == want;
    done += want;
  }
  CloseHandle(file);
  return ok;
}

// Relative paths of the payload's files and folders, parents first.
void Layout(std::vector<std::wstring>& folders, std::vector<std::wstring>& files) {
  // Each top folder is pushed before its subfolders, so creating `folders` in order never needs a
  // missing parent; files come out as the 2000 small ones, then the big ones.
  for (int a = 0; a < 20; ++a) {
    const std::wstring top = L"\\d" + std::to_wstring(a);
    folders.push_back(top);
    for (int b = 0; b < 10; ++b) {
      const std::wstring sub = top + L"\\e" + std::to_wstring(b);
      folders.push_back(sub);
      for (int c = 0; c < kSmallFiles / 200; ++c) files.push_back(sub + L"\\f" + std::to_wstring(c) + L".dat");
    }
  }
  // Only these paths begin with "\big", since the small files all start with "\d"; Prepare uses
  // that prefix to pick the size.
  for (int i = 0; i < kBigFiles; ++i) files.push_back(L"\\big" + std::to_wstring(i) + L".bin");
}

// The results of CreateDirectoryW are ignored, so preparing over an existing payload works:
// existing folders stay and files are rewritten. Returns 2 at the first file that cannot be
// written, leaving the rest unwritten.
int Prepare(const std::wstring& folder) {
  std::vector<std::wstring> folders, files;
  Layout(folders, files);
  const std::wstring payload = folder + L"\\payload";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW(payload.c_str(), nullptr);
  for (const auto& sub : folders) CreateDirectoryW((payload + sub).c_str(), nullptr);
  for (size_t i = 0; i < files.size(); ++i) {
    const bool big = files[i].starts_with(L"\\big");
    // 20u << 20 is 20 MiB and 4u << 10 is 4 KiB; the file's index in the layout is its seed.
    if (!WriteFileOf(payload + files[i], big ? 20u << 20 : 4u << 10, static_cast<unsigned>(i))) return 2;
  }
  return 0;
}


// Counts and times each call that the file phase makes of the file system
// and the clock, to show where its time goes beyond the copies themselves.
class CallTimes {
 public:
  // Stop's destructor records the call after call() has produced its value, also when call throws,
  // so every call is counted. Because the return type is deduced, the same template wraps calls
  // returning void, such as FindClose.
  template <typename Call>
  auto Time(const char* name, Call call) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    struct Stop {
      CallTimes& times;
      const char* name;
      LARGE_INTEGER& start;
      LARGE_INTEGER& end;
      ~Stop() {
        QueryPerformanceCounter(&end);
        // operator[] creates a zeroed count and tick total the first time a name is seen.
        auto& [count, ticks] = times.calls_[name];
        ++count;
        ticks += end.QuadPart - start.QuadPart;
      }
    } stop{*this, name, start, end};
    return call();
  }
  void Clear() { calls_.clear(); }
  // Prints one line per name, in the map's alphabetical order, with ticks turned into seconds by
  // the counter frequency.
  void Print() const {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (const auto& [name, value] : calls_)
      std::printf("%-14s %7lld calls %9.6f s\n", name.c_str(), static_cast<long long>(value.first),
                  static_cast<double>(value.second) / static_cast<double>(frequency.QuadPart));
  }

 private:
  // Call name to the number of calls and the summed counter ticks.
  std::map<std::string, std::pair<int64_t, int64_t>> calls_;
};

// Forwards every FileSystem call to `f_`, timing only the calls wrapped in Time; the others, such
// as Move, RemoveFolder or Position, are passed on uncounted and never show in the profile. It
// holds references, so `files` and `times` must outlive it.
class TimedFiles : public kvo::FileSystem {
 public:
  TimedFiles(kvo::FileSystem& files, CallTimes& times) : f_(files), t_(times) {}
  uint32_t LastError() const override { return f_.LastError(); }
  kvo::FileHandle Open(std::u16string_view p, uint32_t a, uint32_t s, kvo::Disposition d, bool q) override {
    return t_.Time("Open", [&] { return f_.Open(p, a, s, d, q); });
  }
  bool Read(kvo::FileHandle h, uint8_t* b, size_t n, size_t& d) override {
    return t_.Time("Read", [&] { return f_.Read(h, b, n, d); });
  }
  bool Write(kvo::FileHandle h, const uint8_t* b, size_t n, size_t& d) override {
    return t_.Time("Write", [&] { return f_.Write(h, b, n, d); });
  }
  int64_t Position(kvo::FileHandle h) override { return f_.Position(h); }
  bool SetPosition(kvo::FileHandle h, int64_t p) override { return f_.SetPosition(h, p); }
  int64_t Size(kvo::FileHandle h) override { return f_.Size(h); }
  bool Flush(kvo::FileHandle h) override { return t_.Time("Flush", [&] { return f_.Flush(h); }); }
  bool Close(kvo::FileHandle h) override { return t_.Time("Close", [&] { return f_.Close(h); }); }
  bool GetAttributes(std::u16string_view p, uint32_t& a) override {
    return t_.Time("GetAttributes", [&] { return f_.GetAttributes(p, a); });
  }
  bool GetInfo(std::u16string_view p, kvo::FileInfo& i) override {
    return t_.Time("GetInfo", [&] { return f_.GetInfo(p, i); });
  }
  bool SetAttributes(std::u16string_view p, uint32_t a) override {
    return t_.Time("SetAttributes", [&] { return f_.SetAttributes(p, a); });
  }
  kvo::FindHandle FindFirst(std::u16string_view p, kvo::FindEntry& e) override {
    return t_.Time("FindFirst", [&] { return f_.FindFirst(p, e); });
  }
  bool FindNext(kvo::FindHandle h, kvo::FindEntry& e) override {
    return t_.Time("FindNext", [&] { return f_.FindNext(h, e); });
  }
  void FindClose(kvo::FindHandle h) override { t_.Time("FindClose", [&] { f_.FindClose(h); }); }
  bool Copy(std::u16string_view s, std::u16string_view t, bool f) override {
    return t_.Time("Copy", [&] { return f_.Copy(s, t, f); });
  }
  bool Move(std::u16string_view s, std::u16string_view t) override { return f_.Move(s, t); }
  kvo::ShellMoveResult ShellMove(std::u16string_view s, std::u16string_view t) override { return f_.ShellMove(s, t); }
  bool Delete(std::u16string_view p) override { return t_.Time("Delete", [&] { return f_.Delete(p); }); }
  bool CreateFolder(std::u16string_view p) override {
    return t_.Time("CreateFolder", [&] { return f_.CreateFolder(p); });
  }
  bool RemoveFolder(std::u16string_view p) override { return f_.RemoveFolder(p); }
  kvo::AccessReset ResetToInheritedAccess(std::u16string_view p) override { return f_.ResetToInheritedAccess(p); }
  bool CreatePrivateFolder(std::u16string_view p) override { return f_.CreatePrivateFolder(p); }
  bool DeleteAtRestart(std::u16string_view p) override { return f_.DeleteAtRestart(p); }
  uint32_t LogicalDrives() override { return f_.LogicalDrives(); }
  std::optional<std::vector<kvo::AllowedAccess>> AllowedAccessOf(std::u16string_view p) override {
    return f_.AllowedAccessOf(p);
  }
  bool OnNetwork(std::u16string_view p) override { return f_.OnNetwork(p); }

 private:
  kvo::FileSystem& f_;
  CallTimes& t_;
};

// The methods are const but still record, because `t_` is a reference to an outside CallTimes.
class TimedClock : public kvo::Clock {
 public:
  TimedClock(kvo::Clock& clock, CallTimes& times) : c_(clock), t_(times) {}
  kvo::LocalTime Now() const override { return t_.Time("Clock.Now", [&] { return c_.Now(); }); }
  std::u16string ShortDate(const kvo::LocalTime& time) const override {
    return t_.Time("Clock.Date", [&] { return c_.ShortDate(time); });
  }
  std::u16string LongTime(const kvo::LocalTime& time) const override {
    return t_.Time("Clock.Time", [&] { return c_.LongTime(time); });
  }

 private:
  kvo::Clock& c_;
  CallTimes& t_;
};

// Only Encode is timed; Decode is passed on as it is.
class TimedCodePages : public kvo::CodePages {
 public:
  TimedCodePages(kvo::CodePages& pages, CallTimes& times) : c_(pages), t_(times) {}
  std::u16string Decode(const uint8_t* data, size_t size, int codePage) const override {
    return c_.Decode(data, size, codePage);
  }
  kvo::Bytes Encode(std::u16string_view text, int codePage) const override {
    return t_.Time("Encode", [&] { return c_.Encode(text, codePage); });
  }

 private:
  kvo::CodePages& c_;
  CallTimes& t_;
};

// Tick difference divided by the counter frequency: 3,000,000 ticks at 10,000,000 per second is
// 0.3 s.
double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Copies the Win32 platform with the timed wrappers swapped in when profiling, points one
// recursive install item from the payload to the target, and times InstallFiles alone. A failure
// is any layout file missing from the installed list.
int RunInstall(const std::wstring& folder, bool profile) {
  kvo::win32::Win32Platform win32;
  kvo::Platform& plain = win32.Get();
  CallTimes times;
  TimedFiles timedFiles(plain.files, times);
  TimedClock timedClock(plain.clock, times);
  TimedCodePages timedPages(plain.codePages, times);
  // Profiled, the file system, the code pages and the clock are the timed ones.
  kvo::Platform platform{plain.process, plain.folders, plain.resources, plain.registry, plain.dialogs,
                         profile ? static_cast<kvo::FileSystem&>(timedFiles) : plain.files,
                         profile ? static_cast<kvo::CodePages&>(timedPages) : plain.codePages,
                         plain.language, plain.system, plain.waits,
                         profile ? static_cast<kvo::Clock&>(timedClock) : plain.clock,
                         plain.launcher, plain.accounts, plain.shortcuts, plain.hardware, plain.audio, plain.wizard, plain.patch,
                         plain.missingRequirement, plain.processControl, plain.accountRights, plain.taskScheduler};
  // The context keeps using `platform` and the wrappers, which are locals of this function, so it
  // must not outlive the call.
  kvo::RunContext ctx(platform);
  const std::u16string base = FromWide(folder), target = base + u"\\target";
  // Clears the target of the previous run, so every run copies the full payload.
  kvo::RemoveFolderTree(ctx, target, true, false);
  auto& s = ctx.session;
  s.SourceFolder = s.TempFolder = base;
  s.ProgramFolder = target;
  s.RunMode = kvo::RunMode::Silent;
  s.RunModeKnown = true;
  ctx.settings.NAME = u"Bench";
  kvo::FileInstallItem item;
  item.SourcePath = base + u"\\payload\\*.*<RECURSIVE>";
  item.TargetPath = target + u"\\*.*";
  ctx.records.installItems = {item};
  // The log is opened before the clock starts so that opening it is not counted.
  kvo::CreateLog(ctx);

  LARGE_INTEGER start, end;
  // Discards what the timed wrappers recorded during the removal and log setup, so the profile
  // covers only InstallFiles.
  times.Clear();
  QueryPerformanceCounter(&start);
  kvo::InstallFiles(ctx, kvo::FilePhaseInput{});
  QueryPerformanceCounter(&end);
  // Closed after the clock stops, so closing the log is not in the seconds.
  kvo::CloseLog(ctx);

  std::vector<std::wstring> folders, files;
  Layout(folders, files);
  // 2005 layout files with 2003 installed gives 2 failures.
  const size_t failures = files.size() - s.FileInstall.InstalledFilesList.size();
  std::printf("seconds %.6f\n", Seconds(start, end));
  if (failures) std::printf("failures %zu\n", failures);
  if (profile) times.Print();
  return failures ? 1 : 0;
}

// Creates the target's folders before the clock starts, so only the per-file copies or moves are
// measured; each file that fails adds one failure.
int Run(wchar_t mode, const std::wstring& folder) {
  kvo::win32::Win32Platform platform;
  kvo::Platform& system = platform.Get();
  // The engine's file layer over the Win32 file system, used both to clear the target and by
  // BestFileCopy.
  kvo::FileLayer layer(system.files, system.waits, system.codePages);
  std::vector<std::wstring> folders, files;
  Layout(folders, files);
  const std::wstring payload = folder + L"\\payload", target = folder + L"\\target";
  kvo::RemoveFolderTree(layer, FromWide(target), true, false);
  CreateDirectoryW(target.c_str(), nullptr);
  // CopyFileW and MoveFileExW do not create folders, so every destination folder must exist first,
  // in Layout's parents-first order.
  for (const auto& sub : folders) CreateDirectoryW((target + sub).c_str(), nullptr);

  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  int failures = 0;
  for (const auto& file : files) {
    const std::wstring from = payload + file, to = target + file;
    bool ok = false;
    if (mode == L'a') {
      // FALSE lets the copy overwrite an existing target.
      ok = CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
    } else if (mode == L'm') {
      // MOVEFILE_COPY_ALLOWED lets the move fall back to copy and delete when the target is on
      // another volume.
      ok = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
    } else {
      bool verify = true;
      try {
        // Mode c passes 1 as the last argument and b passes 0, which is what makes c the moving
        // mode. A NumberedError leaves `ok` false, so it counts as a failure instead of ending the
        // run.
        ok = kvo::BestFileCopy(layer, FromWide(from), FromWide(to), verify, false, kvo::kNoAttributes, mode == L'c' ? 1 : 0);
      } catch (const kvo::NumberedError&) {
      }
    }
    if (!ok) ++failures;
  }
  QueryPerformanceCounter(&end);

  // The moved payload goes back for the next run.
  if (mode == L'c' || mode == L'm')
    for (const auto& file : files) MoveFileExW((target + file).c_str(), (payload + file).c_str(), 0);
  std::printf("seconds %.6f\n", Seconds(start, end));
  if (failures) std::printf("failures %d\n", failures);
  return failures ? 1 : 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Dispatches on the argument count first, so "prepare" takes exactly one folder and "run" takes
  // a mode and a folder.
  if (argc == 3 && std::wstring(argv[1]) == L"prepare") return Prepare(argv[2]);
  const std::wstring mode = argc == 4 ? argv[2] : L"";
  if (argc == 4 && std::wstring(argv[1]) == L"run" && (mode == L"i" || mode == L"p")) return RunInstall(argv[3], mode == L"p");
  // The size check is needed because find also matches "ab" or "" at position 0; it limits run to
  // one of a, b, c or m.
  if (argc == 4 && std::wstring(argv[1]) == L"run" && mode.size() == 1 && std::wstring(L"abcm").find(mode) != std::wstring::npos)
    return Run(mode[0], argv[3]);
  std::fprintf(stderr, "usage: fsbench prepare FOLDER | fsbench run a|b|c|m|i|p FOLDER\n");
  // Exit code 2 means bad usage, the same code Prepare uses for a failed write.
  return 2;
}
