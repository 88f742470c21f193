// Folders the system names for the engine. Paths never end in a backslash.
#pragma once

#include <string>

namespace kvo {

// Shell folder numbers (CSIDL) that the engine names itself.
namespace csidl {
inline constexpr int kDesktop = 0x00;
inline constexpr int kPrograms = 0x02;
inline constexpr int kDocuments = 0x05;
inline constexpr int kFavorites = 0x06;
inline constexpr int kStartup = 0x07;
inline constexpr int kStartMenu = 0x0B;
inline constexpr int kTemplates = 0x15;
inline constexpr int kFonts = 0x14;
inline constexpr int kCommonStartMenu = 0x16;
inline constexpr int kCommonPrograms = 0x17;
inline constexpr int kCommonStartup = 0x18;
inline constexpr int kCommonDesktop = 0x19;
inline constexpr int kAppData = 0x1A;
inline constexpr int kLocalAppData = 0x1C;
inline constexpr int kCommonFavorites = 0x1F;
inline constexpr int kCommonAppData = 0x23;
inline constexpr int kWindows = 0x24;
inline constexpr int kSystem = 0x25;
inline constexpr int kProgramFiles = 0x26;
inline constexpr int kPictures = 0x27;
inline constexpr int kProfile = 0x28;
inline constexpr int kSystemX86 = 0x29;
inline constexpr int kProgramFilesX86 = 0x2A;
inline constexpr int kProgramFilesCommon = 0x2B;
inline constexpr int kProgramFilesCommonX86 = 0x2C;
inline constexpr int kCommonTemplates = 0x2D;
inline constexpr int kCommonDocuments = 0x2E;
}  // namespace csidl

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // The temp folder of the process (TMP/TEMP as the system resolves them).
  virtual std::u16string Temp() const = 0;
  virtual std::u16string Windows() const = 0;
  virtual std::u16string System() const = 0;
  // The shell folder of that number, for the identity the calling thread
  // has at the moment (an impersonated user gets his own); empty when the
  // shell gives none.
  virtual std::u16string SpecialFolder(int csidl) const = 0;
  // The 32-bit system folder of 64-bit Windows; empty elsewhere.
  virtual std::u16string SystemWow64() const = 0;
};

}  // namespace kvo
