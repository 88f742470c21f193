// The settings of the definition: one field per key, named by the key, with
// its default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "definition/disclaimer.h"

namespace kvo {

enum class InstallType { Application, ApplicationWithUpgradeSupport, UpgradeOnly, Patch };

std::u16string_view to_string(InstallType type);

// An entry of the PATCHTHIS:/UPGRADETHIS: list.
struct UpgradeTarget {
  std::u16string name;
  std::u16string programPath;  // UPGRADETHIS: ... <RUN> path
};
inline constexpr size_t kMaxUpgradeTargets = 149;

struct SetupSettings {
  // PROGRAMINFO
  std::u16string NAME;
  std::u16string VERSION;  // trimmed; see NameAndVersion()
  std::u16string INITIALFOLDER;
  std::u16string INITIALBASEPATH;
  int16_t UNINSTALLSUPPORT = 1;
  std::u16string PATCHINFO;
  bool PATCHNOUNINSTALLLINK = false;
  bool UPGRADEFORCECOPY = false;
  bool UPGRADELEAVEOLD = false;
  bool UPGRADELEAVEOLDREGISTRY = false;
  bool UPGRADEREMOVEOFB = true;
  int16_t UPGRADEFOLDERMODE = 1;
  bool INSTALLAS64BIT = false;
  bool PROCESSREGISTRYAS64BIT = false;
  bool PATCH5XFORMATFLAG = true;
  bool LONGPATHINSTALL = false;
  bool ALLOWMULTIPLEVERSIONS = false;
  bool PROGRAMFOLDEROVERWRITE = true;
  // As the TYPE: key declared it, and the working value that start-up and the
  // previous-version detection adjust.
  InstallType DeclaredType = InstallType::Application;
  InstallType EffectiveType = InstallType::Application;
  std::vector<UpgradeTarget> Targets;

  // PREREQUISITES
  bool BYPASSADMINCHECK = false;
  int16_t ALLOWNONADMIN = 0;
  int16_t ADMINBYNONADMIN = 1;
  int16_t ADMINBYNONADMINBACKUP = 3;
  bool TREATADMINASNONADMIN = false;
  bool REQUIRESELEVATEDADMIN = false;
  std::u16string NOINSTALLOS;
  std::u16string PROVIDEDURLMAIN;
  std::u16string PROVIDEDURLACCESS;
  std::u16string PROVIDEDURLWEBROOT;
  std::u16string PROVIDEDURLACCESSWEBROOT;
  std::u16string HD;
  std::u16string RAM;
  std::u16string CPU;
  std::u16string CPUALL;
  bool CpuAllCores = false;
  int16_t CPUCOUNT = 0;
  int16_t VideoWidth = 0;
  int16_t VideoHeight = 0;
  int16_t VIDEOBIT = 0;
  bool NOLIMITOS = false;

  // GUI
  std::u16string GUITYPE = u"AUTO";
  bool Wizard4Look = false;
  bool Wizard5Look = false;
  bool Wizard6Look = false;
  std::u16string WIZARDLEFTIMAGE;
  std::u16string WIZARDSMALLIMAGE;
  bool PROGRAMSCHECKVISIBLE = false;
  bool PROGRAMSCHECKVALUE = true;
  bool DESKTOPCHECKVISIBLE = true;
  bool DESKTOPCHECKVALUE = true;
  bool STARTMENUCHECKVISIBLE = false;
  bool STARTMENUCHECKVALUE = true;
  bool SHOWLINKCHANGEOPTION = false;
  bool SHOWWELCOME = false;
  bool WELCOMEVERSION = false;
  int16_t HIRESOLUTIONSCALE = 1;
  int16_t DISPLAYVERSION = 1;
  std::u16string USELANGUAGE;
  bool SHOWANIMATION = false;
  bool SHOWPROGRESSBAR = true;
  bool FORCEOLDPROGRESSBAR = false;
  bool SHOWTASKPROGRESSBAR = true;
  std::u16string MSGONSTARTUP;
  std::u16string MSGONFOLDERCHANGE;
  std::u16string MSGONSUCCESSEND;
  // DISCLAIMER, both passes.
  DisclaimerSettings Disclaimer;

  // MISCELLANEOUS, first pass
  bool AUDIOLOOP = false;
  bool AUDIOPLAY = false;
  bool FONTNONADMIN = false;
  bool NABYPASSCHECKS = false;
  std::u16string OSDIAG;

  // MISCELLANEOUS, second pass
  std::u16string OPENPROGRAM;
  bool OpenProgramChecked = true;
  std::u16string OPENREADME;
  bool OpenReadmeChecked = true;
  std::u16string OPENURLINSTALL;
  std::u16string OPENURLUNINSTALL;
  std::u16string SETINSTALLEDPATCH;
  std::u16string SETINSTALLEDPATCHIFEXIST;
  bool KEEPLOGFILE = true;
  bool SHOWSUCCESSFUL = true;
  bool LINKUACADMIN = false;
  int16_t LINKUACMETHOD = 0;
  bool NANOUPGRADEADMIN = false;
  // Set by ALWAYSREGISTER:0, cleared by ALWAYSREGISTER:1.
  bool AlwaysRegister = false;
  std::u16string ACCESSTL;
  bool ACCESSOFFICEFIRSTRUN = true;
  bool ACCESSOFFICEFIRSTRUNONUPG = true;
  bool NOWRITEKVOFILES = false;
  int16_t AUTOKEEPEXTRAFILES = 0;
  int16_t ALLOWINSTALLFILEMOVES = 30;
  std::u16string INSTDIAG;
  bool SystemFileDiagnosis = false;
  std::u16string UNINSTDIAG;
  int16_t REBOOT = 0;
  bool FORCESHELLUPDATE = true;
  bool OVERRIDEOPERATION = false;
  std::u16string ARPICON;
  std::u16string UPDATECLOSEPROCESS;
  bool PROCESSCLOSEALL = false;
  int16_t PROCESSCLOSEMODE = 1;
  int16_t UNINSTALLSHELLREFRESH = 0;
  bool NOVIRTUALSTOREPROCESS = false;
  bool NOSYSTEMRESTORE = false;
  bool INSTALLIU = true;
  bool INSTALLINTERMEDIARY = false;
  bool ACLNOAUTORESTORE = false;
  bool ACLSHOWERROR = true;
  bool ACLFORCE64USE = false;
  // An association lets the user refuse it in the wizard.
  bool AssociationChoiceOffered = false;

  // PUBLISHERINFO
  std::u16string PUBLISHER;
  std::u16string PUBLISHERURL;
  std::u16string SUPPORTURL;

  // Derived
  std::u16string SafeProgramName;
  std::u16string UninstallerFileName;
};

// NAME followed by " " and VERSION, or NAME alone without a version: the one
// way texts name the program with its version.
std::u16string NameAndVersion(const SetupSettings& settings);

}  // namespace kvo
