// Turns the engine and a setup definition into a setup executable: copies the
// engine and stores the definition (plain or scrambled) as its resource 17.
//
//   kvopack --engine kvosetup.exe --out setup.exe --definition KVOset.dat [--scramble]
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "definition/scramble.h"

namespace {

constexpr WORD kDefinitionResourceId = 17;

struct Options {
  std::wstring engine;
  std::wstring out;
  std::wstring definition;
  bool scramble = false;
};

std::optional<Options> ParseOptions(int argc, wchar_t** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == L"--engine" && hasValue) o.engine = argv[++i];
    else if (arg == L"--out" && hasValue) o.out = argv[++i];
    else if (arg == L"--definition" && hasValue) o.definition = argv[++i];
    else if (arg == L"--scramble") o.scramble = true;
    else return std::nullopt;
  }
  if (o.engine.empty() || o.out.empty() || o.definition.empty()) return std::nullopt;
  return o;
}

std::optional<kvo::Bytes> ReadFileBytes(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  kvo::Bytes bytes;
  LARGE_INTEGER size;
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000;
  if (ok) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
  }
  CloseHandle(file);
  if (!ok) return std::nullopt;
  return bytes;
}

int Fail(const wchar_t* what, const std::wstring& path) {
  fwprintf(stderr, L"kvopack: %ls %ls (error %lu)\n", what, path.c_str(), GetLastError());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    fwprintf(stderr, L"usage: kvopack --engine ENGINE.exe --out SETUP.exe --definition FILE [--scramble]\n");
    return 2;
  }
  auto definition = ReadFileBytes(options->definition);
  if (!definition) return Fail(L"cannot read", options->definition);
  if (options->scramble) definition = kvo::ScrambleDefinition(*definition);

  if (!CopyFileW(options->engine.c_str(), options->out.c_str(), FALSE)) return Fail(L"cannot copy to", options->out);
  const HANDLE update = BeginUpdateResourceW(options->out.c_str(), FALSE);
  if (!update) return Fail(L"cannot open resources of", options->out);
  if (!UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(kDefinitionResourceId),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), definition->data(),
                       static_cast<DWORD>(definition->size()))) {
    EndUpdateResourceW(update, TRUE);
    return Fail(L"cannot store the definition in", options->out);
  }
  if (!EndUpdateResourceW(update, FALSE)) return Fail(L"cannot write", options->out);
  return 0;
}
