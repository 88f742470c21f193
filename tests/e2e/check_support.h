// What the Windows check programs of the end-to-end suite share: the list of
// results that the harness reads, and writing test files with the plain API.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/resources.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"

namespace kvo::e2e {

// One line per check, "PASS name" or "FAIL name: detail", written to a file
// that the harness reads.
class Results {
 public:
  void Check(const std::string& name, bool ok, const std::string& detail = {}) {
    text_ += (ok ? "PASS " : "FAIL ") + name + (detail.empty() || ok ? "" : ": " + detail) + "\n";
    if (!ok) ++failures_;
  }
  void Skip(const std::string& name, const std::string& why) { text_ += "SKIP " + name + ": " + why + "\n"; }
  int Failures() const { return failures_; }
  const std::string& Text() const { return text_; }

  // Writes the lines to `fileName` in the current folder; the exit code.
  int Save(const wchar_t* fileName) const {
    if (FILE* out = _wfopen(fileName, L"wb")) {
      fwrite(text_.data(), 1, text_.size(), out);
      fclose(out);
    }
    return failures_ == 0 ? 0 : 1;
  }

 private:
  std::string text_;
  int failures_ = 0;
};

inline std::string U8(std::u16string_view text) { return ToUtf8(text); }

inline bool WriteBytes(const std::u16string& path, const Bytes& bytes) {
  const HANDLE file =
      CreateFileW(win32::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

inline std::u16string CurrentFolder() {
  std::wstring current(32768, L'\0');
  current.resize(GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data()));
  return win32::FromWide(current);
}

}  // namespace kvo::e2e
