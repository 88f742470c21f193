// A child for the run-program checks under Wine; does what its arguments say:
//   rpchild exit CODE MARKER    writes MARKER (relative to the working folder), exits with CODE
//   rpchild stderr BYTES        writes BYTES bytes to standard error
//   rpchild sleep SECONDS
//   rpchild opened FILE         records FILE in opened.txt beside itself (a document's "open" command)
//   rpchild FILE                the same, as an association's plain "%1" command
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

bool WriteText(const std::wstring& path, const std::wstring& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  DWORD written = 0;
  const BOOL ok = WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == utf8.size();
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring folder(path, n);
  return folder.substr(0, folder.rfind(L'\\'));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2) return WriteText(OwnFolder() + L"\\opened.txt", argv[1]) ? 0 : 2;
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  if (mode == L"exit" && argc >= 4) return WriteText(argv[3], L"ran") ? _wtoi(argv[2]) : 2;
  if (mode == L"stderr") {
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    const std::string chunk(4096, 'e');
    for (long left = _wtol(argv[2]); left > 0;) {
      DWORD written = 0;
      const DWORD size = static_cast<DWORD>(left < 4096 ? left : 4096);
      if (!WriteFile(errors, chunk.data(), size, &written, nullptr) || written == 0) return 3;
      left -= static_cast<long>(written);
    }
    return 0;
  }
  if (mode == L"sleep") {
    Sleep(static_cast<DWORD>(_wtoi(argv[2])) * 1000);
    return 0;
  }
  if (mode == L"opened") return WriteText(OwnFolder() + L"\\opened.txt", argv[2]) ? 0 : 2;
  return 2;
}
