// Shell links (".lnk" files) through the shell's link object.
#pragma once

#include <string>

namespace kvo {

struct ShellLinkFile {
  std::u16string path;    // the ".lnk" file to write
  std::u16string target;
  std::u16string workingFolder;  // left unset when empty
  std::u16string arguments;      // left unset when empty
  std::u16string iconFile;       // left unset when empty
  int iconIndex = 0;
  int showCommand = 5;  // SW_SHOW; 3 maximised, 7 minimised without activation
  std::u16string description;
};

class Shortcuts {
 public:
  virtual ~Shortcuts() = default;

  // Writes `link`, replacing a file at its path, after letting the shell
  // resolve the target without any window; true when the file was saved.
  virtual bool WriteShellLink(const ShellLinkFile& link) = 0;
};

}  // namespace kvo
