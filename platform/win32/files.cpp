#include <windows.h>

#include "platform/text.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// Closes the handle on every path out.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : handle_(h) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A file held open by another process answers with these.
bool IsLockedError(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool DeleteTreeWorker(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  bool ok = true;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Links are removed, never followed.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ok = DeleteTreeWorker(path) && ok;
      else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ok = RemoveDirectoryW(path.c_str()) && ok;
      else
        ok = DeleteFileW(path.c_str()) && ok;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
  return RemoveDirectoryW(folder.c_str()) && ok;
}

}  // namespace

bool Win32FileSystem::FileExists(std::u16string_view path) const {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsLockedError(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Win32FileSystem::FolderExists(std::u16string_view path) const {
  const DWORD attributes = GetFileAttributesW((Wide(WithoutTrailingBackslash(path)) + L"\\").c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return IsLockedError(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<Bytes> Win32FileSystem::ReadAll(std::u16string_view path) const {
  const FileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) return std::nullopt;
  Bytes bytes(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    done += got;
  }
  bytes.resize(done);
  return bytes;
}

bool Win32FileSystem::WriteAll(std::u16string_view path, const Bytes& bytes) {
  const FileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return FlushFileBuffers(file.get()) != FALSE;
}

bool Win32FileSystem::DeleteFile(std::u16string_view path) {
  if (DeleteFileW(Wide(path).c_str())) return true;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool Win32FileSystem::DeleteTree(std::u16string_view path) {
  const std::wstring folder = Wide(WithoutTrailingBackslash(path));
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return DeleteTreeWorker(folder);
}

std::u16string Win32CodePages::Decode(const uint8_t* data, size_t size, int codePage) const {
  if (size == 0) return {};
  const UINT cp = codePage == 0 ? CP_ACP : static_cast<UINT>(codePage);
  const auto* text = reinterpret_cast<const char*>(data);
  const int n = MultiByteToWideChar(cp, 0, text, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, text, static_cast<int>(size), out.data(), n);
  return FromWide(out);
}

Bytes Win32CodePages::Encode(std::u16string_view text, int codePage) const {
  if (text.empty()) return {};
  const UINT cp = codePage == 0 ? CP_ACP : static_cast<UINT>(codePage);
  const std::wstring wide = Wide(text);
  const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), reinterpret_cast<char*>(out.data()), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace kvo::win32
