// The header of the installation log: what the run, the computer and the user
// were, as plain lines. A fact that is not known is left out, never guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "definition/setup_settings.h"
#include "startup/session_state.h"

namespace kvo {

enum class HeaderForm {
  Full,   // ends with the installation block, or the library block under "/DIAG"
  Short,  // the stop log: no diagnostic line, no final block
};

struct OsFacts {
  int major = 0;
  int minor = 0;
  int build = 0;
  std::u16string servicePack;
  std::u16string name;
  bool is64Bit = false;
  std::optional<int> depPolicy;  // as the system reports it; nullopt when not asked
};

struct FolderFacts {
  std::u16string windows;
  std::u16string system;
  std::u16string system32Bit;  // the 32-bit system folder of 64-bit Windows
  std::u16string programFiles;
};

struct UserFacts {
  bool checksDisabled = false;  // BYPASSADMINCHECK
  std::u16string account;
  bool admin = false;
  bool treatedAsNonAdmin = false;
  std::u16string startedBy;
  AccountPrivilege startedByPrivilege = AccountPrivilege::Unknown;
  int32_t userQueryCode = 0;
  bool impersonation = false;
  std::u16string installMode;  // the mode's log text
};

struct LibraryFact {
  std::u16string label;  // "GIF89.DLL in System Folder: "
  bool exists = false;
  int64_t size = 0;
};

// The measured computer; empty texts were not measured.
struct HardwareHeader {
  int screenWidth = 0;
  int screenHeight = 0;
  int colourDepth = -1;
  int processorCount = 0;  // 0: the processors could not be read
  std::u16string firstSpeed;
  std::u16string totalSpeed;
  std::u16string diskLetter;
  std::u16string diskTotal;
  std::u16string diskFree;
  std::u16string memoryTotal;
  std::u16string memoryFree;
};

struct LogHeaderFacts {
  std::u16string commandLine;
  RunMode runMode = RunMode::Normal;
  bool exeDistribution = false;
  std::u16string dateTime;        // the system's general date of now
  std::u16string runtimeVersion;  // empty: "Unknown"
  const SetupSettings* settings = nullptr;
  std::u16string languageName;
  std::u16string sourceFolder;
  std::optional<std::u16string> programFolder;
  // The installation an upgrade or a patch found: its version and folder.
  struct Found {
    std::u16string version;
    std::u16string folder;
  };
  std::optional<Found> found;
  std::optional<OsFacts> os;
  std::optional<FolderFacts> folders;
  std::optional<UserFacts> user;
  std::optional<HardwareHeader> hardware;
  // The check logs of the custom prerequisites; nullopt when the definition has none.
  std::optional<std::vector<std::u16string>> prerequisiteResults;
  std::vector<LibraryFact> libraries;  // the "/DIAG" block
  std::u16string beginInstallationStepLine;  // the dated " - BEGIN Program Installation" line
};

std::vector<std::u16string> LogHeaderLines(const LogHeaderFacts& facts, HeaderForm form);

}  // namespace kvo
