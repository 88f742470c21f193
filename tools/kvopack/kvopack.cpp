// Turns the engine and a setup definition into a setup executable: copies the
// engine, stores the definition (plain or scrambled) as its resource 17 and,
// when asked, has a signing command sign the result as the very last step.
//
//   kvopack --engine kvosetup.exe --out setup.exe --definition KVOset.dat [--scramble]
//           [--strip-signature] [--sign PROGRAM ARGUMENT...]
//
// Everything after --sign is the signing command, one argument per word, run
// without a shell. In its arguments "{in}" stands for the unsigned setup and
// "{out}" for where a signer that does not sign in place writes the signed
// one; without "{in}" the unsigned setup is added as the last argument.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "definition/scramble.h"
#include "tools/kvopack/pe_signature.h"

namespace {

constexpr WORD kDefinitionResourceId = 17;

struct Options {
  std::wstring engine;
  std::wstring out;
  std::wstring definition;
  bool scramble = false;
  bool stripSignature = false;
  std::vector<std::wstring> sign;  // the signing command, empty when not signing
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
    else if (arg == L"--strip-signature") o.stripSignature = true;
    else if (arg == L"--sign" && hasValue) {
      o.sign.assign(argv + i + 1, argv + argc);
      break;
    } else return std::nullopt;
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

bool WriteFileBytes(const std::wstring& path, const kvo::Bytes& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  return CloseHandle(file) && ok;
}

int Fail(const wchar_t* what, const std::wstring& path) {
  fwprintf(stderr, L"kvopack: %ls %ls (error %lu)\n", what, path.c_str(), GetLastError());
  return 1;
}

// One argument as the C runtime splits it again: quoted when it holds blanks
// or quotes, backslashes before a quote doubled.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Runs the command and waits for it; its exit code, or nullopt when it could
// not be started.
std::optional<DWORD> RunCommand(const std::vector<std::wstring>& command) {
  std::wstring line;
  for (const auto& arg : command) line += (line.empty() ? L"" : L" ") + QuoteArgument(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // The program is named explicitly: no search of the current folder's
  // programs for a name that holds blanks.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return std::nullopt;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// Signs `unsigned_` as the command says; the path of the signed file, or
// empty after a failure (which has been told).
std::wstring Sign(const std::vector<std::wstring>& command, const std::wstring& unsignedPath,
                  const std::wstring& signedPath) {
  std::vector<std::wstring> args = command;
  bool namesInput = false, namesOutput = false;
  for (auto& arg : args) {
    namesInput |= arg.find(L"{in}") != std::wstring::npos;
    namesOutput |= arg.find(L"{out}") != std::wstring::npos;
    ReplaceAll(arg, L"{in}", unsignedPath);
    ReplaceAll(arg, L"{out}", signedPath);
  }
  if (!namesInput) args.push_back(unsignedPath);
  const std::wstring result = namesOutput ? signedPath : unsignedPath;
  const auto code = RunCommand(args);
  if (!code) {
    Fail(L"cannot start the signing command", command[0]);
    return {};
  }
  if (*code != 0) {
    fwprintf(stderr, L"kvopack: the signing command failed with exit code %lu\n", *code);
    return {};
  }
  const auto signedBytes = ReadFileBytes(result);
  if (!signedBytes || kvo::pe::FindCertificateTable(*signedBytes).size == 0) {
    fwprintf(stderr, L"kvopack: the signing command left no signature in %ls\n", result.c_str());
    return {};
  }
  return result;
}

int Pack(const Options& options, const std::wstring& unsignedPath, const std::wstring& signedPath) {
  auto definition = ReadFileBytes(options.definition);
  if (!definition) return Fail(L"cannot read", options.definition);
  if (options.scramble) definition = kvo::ScrambleDefinition(*definition);

  auto engine = ReadFileBytes(options.engine);
  if (!engine) return Fail(L"cannot read", options.engine);
  if (kvo::pe::FindCertificateTable(*engine).size != 0) {
    if (!options.stripSignature) {
      fwprintf(stderr, L"kvopack: %ls is signed; storing the definition would break its signature "
                       L"(--strip-signature removes it, --sign signs the setup afterwards)\n",
               options.engine.c_str());
      return 1;
    }
    if (!kvo::pe::StripCertificateTable(*engine)) return Fail(L"cannot remove the signature of", options.engine);
  }
  if (!WriteFileBytes(unsignedPath, *engine)) return Fail(L"cannot write", unsignedPath);

  const HANDLE update = BeginUpdateResourceW(unsignedPath.c_str(), FALSE);
  if (!update) return Fail(L"cannot open resources of", unsignedPath);
  if (!UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(kDefinitionResourceId),
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), definition->data(),
                       static_cast<DWORD>(definition->size()))) {
    EndUpdateResourceW(update, TRUE);
    return Fail(L"cannot store the definition in", unsignedPath);
  }
  if (!EndUpdateResourceW(update, FALSE)) return Fail(L"cannot write", unsignedPath);

  std::wstring finished = unsignedPath;
  if (!options.sign.empty()) {
    finished = Sign(options.sign, unsignedPath, signedPath);
    if (finished.empty()) return 1;
  }
  if (!MoveFileExW(finished.c_str(), options.out.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
    return Fail(L"cannot write", options.out);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    fwprintf(stderr, L"usage: kvopack --engine ENGINE.exe --out SETUP.exe --definition FILE [--scramble] "
                     L"[--strip-signature] [--sign PROGRAM ARGUMENT...]\n");
    return 2;
  }
  // The setup appears under its name only when it is complete (and signed):
  // a failure leaves neither a half-made nor an unsigned file behind.
  const std::wstring unsignedPath = options->out + L".kvopack-unsigned";
  const std::wstring signedPath = options->out + L".kvopack-signed";
  const int code = Pack(*options, unsignedPath, signedPath);
  DeleteFileW(unsignedPath.c_str());
  DeleteFileW(signedPath.c_str());
  return code;
}
