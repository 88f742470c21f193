// The running process: its command line, its own path and its working folder.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

class Process {
 public:
  virtual ~Process() = default;

  // The full command line as the system hands it over, program path included.
  virtual std::u16string CommandLine() const = 0;
  // Full path of the running executable; empty when it cannot be read.
  virtual std::u16string ModulePath() const = 0;

  virtual std::u16string CurrentDirectory() const = 0;
  // Makes `folder` the working directory. False when the system refuses.
  virtual bool SetCurrentDirectory(std::u16string_view folder) = 0;
  // `path` made absolute against the working folder, with "." and ".."
  // taken out, as the system does it; empty when it cannot.
  virtual std::u16string FullPathName(std::u16string_view path) const = 0;

  // Starts `program` with `arguments` in a normal window without waiting.
  // False when it could not be started.
  virtual bool StartDetached(std::u16string_view program, std::u16string_view arguments) = 0;

  // Starts `program` with `arguments` without waiting and hands it the
  // mutexes this process holds (Waits::HoldMutex), so that they stay after
  // this process ends. False when it could not be started.
  virtual bool StartInheriting(std::u16string_view program, std::u16string_view arguments) = 0;
};

}  // namespace kvo
