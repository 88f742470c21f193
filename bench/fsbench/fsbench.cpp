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
#include <windows.h>

#include <cstdio>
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

constexpr int kSmallFiles = 2000;  // of 4 KiB, in nested folders
constexpr int kBigFiles = 5;       // of 20 MiB

bool WriteFileOf(const std::wstring& path, size_t size, unsigned seed) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> block(64 * 1024);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + seed);
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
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
  for (int a = 0; a < 20; ++a) {
    const std::wstring top = L"\\d" + std::to_wstring(a);
    folders.push_back(top);
    for (int b = 0; b < 10; ++b) {
      const std::wstring sub = top + L"\\e" + std::to_wstring(b);
      folders.push_back(sub);
      for (int c = 0; c < kSmallFiles / 200; ++c) files.push_back(sub + L"\\f" + std::to_wstring(c) + L".dat");
    }
  }
  for (int i = 0; i < kBigFiles; ++i) files.push_back(L"\\big" + std::to_wstring(i) + L".bin");
}

int Prepare(const std::wstring& folder) {
  std::vector<std::wstring> folders, files;
  Layout(folders, files);
  const std::wstring payload = folder + L"\\payload";
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW(payload.c_str(), nullptr);
  for (const auto& sub : folders) CreateDirectoryW((payload + sub).c_str(), nullptr);
  for (size_t i = 0; i < files.size(); ++i) {
    const bool big = files[i].starts_with(L"\\big");
    if (!WriteFileOf(payload + files[i], big ? 20u << 20 : 4u << 10, static_cast<unsigned>(i))) return 2;
  }
  return 0;
}

double Seconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int RunInstall(const std::wstring& folder) {
  kvo::win32::Win32Platform platform;
  kvo::RunContext ctx(platform.Get());
  const std::u16string base = FromWide(folder), target = base + u"\\target";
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
  kvo::CreateLog(ctx);

  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  kvo::InstallFiles(ctx, kvo::FilePhaseInput{});
  QueryPerformanceCounter(&end);
  kvo::CloseLog(ctx);

  std::vector<std::wstring> folders, files;
  Layout(folders, files);
  const size_t failures = files.size() - s.FileInstall.InstalledFilesList.size();
  std::printf("seconds %.6f\n", Seconds(start, end));
  if (failures) std::printf("failures %zu\n", failures);
  return failures ? 1 : 0;
}

int Run(wchar_t mode, const std::wstring& folder) {
  kvo::win32::Win32Platform platform;
  kvo::RunContext ctx(platform.Get());
  std::vector<std::wstring> folders, files;
  Layout(folders, files);
  const std::wstring payload = folder + L"\\payload", target = folder + L"\\target";
  kvo::RemoveFolderTree(ctx, FromWide(target), true, false);
  CreateDirectoryW(target.c_str(), nullptr);
  for (const auto& sub : folders) CreateDirectoryW((target + sub).c_str(), nullptr);

  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  int failures = 0;
  for (const auto& file : files) {
    const std::wstring from = payload + file, to = target + file;
    bool ok = false;
    if (mode == L'a') {
      ok = CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
    } else if (mode == L'm') {
      ok = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
    } else {
      bool verify = true;
      try {
        ok = kvo::BestFileCopy(ctx, FromWide(from), FromWide(to), verify, false, kvo::kNoAttributes, mode == L'c' ? 1 : 0);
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
  if (argc == 3 && std::wstring(argv[1]) == L"prepare") return Prepare(argv[2]);
  const std::wstring mode = argc == 4 ? argv[2] : L"";
  if (argc == 4 && std::wstring(argv[1]) == L"run" && mode == L"i") return RunInstall(argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"run" && mode.size() == 1 && std::wstring(L"abcm").find(mode) != std::wstring::npos)
    return Run(mode[0], argv[3]);
  std::fprintf(stderr, "usage: fsbench prepare FOLDER | fsbench run a|b|c|m|i FOLDER\n");
  return 2;
}
