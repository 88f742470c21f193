/*
 * Builds the installation log's header as a list of lines from one LogHeaderFacts snapshot,
 * section by section: the title and run-kind notes, the preliminary info, then Windows, user,
 * hardware and prerequisite blocks that appear only when their optional facts are present. The
 * helpers in the anonymous namespace turn single facts (a DEP policy number, the OS numbers, the
 * wizard look flags) into text. HeaderForm decides the tail: Short stops after the prerequisite
 * block, while Full adds either the diagnostic library block or the program installation block.
 * f.settings is dereferenced without a check, so it must point to the run's settings.
 */
#include "engine/log_header.h"

#include "platform/text.h"
#include "startup/command_line.h"

namespace kvo {

namespace {

// Only the four policy numbers 0 to 3 have a text; nullopt and any other number both give
// "Unknown".
std::u16string_view DepPolicyText(const std::optional<int>& policy) {
  if (!policy) return u"Unknown";
  switch (*policy) {
    case 0: return u"Always Off";
    case 1: return u"Always On";
    case 2: return u"OS Components Only (opt-in)";
    case 3: return u"On (opt-out)";
    default: return u"Unknown";
  }
}

// Without an OS name the numbers lead and the trimmed service pack follows a space; with a name
// the numbers go in parentheses, e.g. name "Windows 7", 6.1.7601 and pack "Service Pack 1" give
// "OS Version: Windows 7 (6.1.7601 Service Pack 1)".
std::u16string OsVersionLine(const OsFacts& os) {
  const std::u16string numbers = Decimal(os.major) + u"." + Decimal(os.minor) + u"." + Decimal(os.build);
  const std::u16string servicePack(TrimSpaces(os.servicePack));
  if (os.name.empty()) return u"OS Version: " + numbers + u" " + servicePack;
  if (!os.servicePack.empty()) return u"OS Version: " + os.name + u" (" + numbers + u" " + os.servicePack + u")";
  return u"OS Version: " + os.name + u" (" + numbers + u")";
}

// The look flags are tested in the order 4, 5, 6, so the first one set wins even when several are;
// with none set, GUITYPE is shown as stored.
std::u16string GuiTypeText(const SetupSettings& s) {
  if (s.Wizard4Look) return u"WIZARD4";
  if (s.Wizard5Look) return u"WIZARD5";
  if (s.Wizard6Look) return u"WIZARD6";
  return s.GUITYPE;
}

}  // namespace

std::vector<std::u16string> LogHeaderLines(const LogHeaderFacts& f, HeaderForm form) {
  std::vector<std::u16string> lines;
  const auto add = [&](std::u16string line) { lines.push_back(std::move(line)); };
  const SetupSettings& s = *f.settings;
  // Read once: under diagnostic mode the Full form gets the marker line, the bootstrapper note is
  // left out and the library block replaces the installation block.
  const bool diagnostic = IsDiagnosticMode(f.commandLine);

  add(u"INSTALLATION LOG FILE FOR " + NameAndVersion(s));
  if (form == HeaderForm::Full && diagnostic) add(u"***DIAGNOSTIC MODE***");
  add(u"");
  add(u"Date and time log file started: " + f.dateTime);
  add(u"Runtime library version: " + (f.runtimeVersion.empty() ? std::u16string(u"Unknown") : f.runtimeVersion));
  add(u"");
  // Unlike the other run notes, the update-module line gets no blank line after it.
  if (HasSwitch(f.commandLine, Switch::InternetUpdate))
    add(HasSwitch(f.commandLine, Switch::InternetBootstrapper)
            ? u"Started by the KVO Setup Internet Update Module (with bootstrapper)"
            : u"Started by the KVO Setup Internet Update Module");
  if (HasSwitch(f.commandLine, Switch::PatchStub)) {
    add(u"Run via the patch setup stub");
    add(u"");
  }
  if (f.exeDistribution) {
    add(u"Running via EXE distribution");
    add(u"");
  }
  if (HasSwitch(f.commandLine, Switch::Bootstrapper) && !diagnostic) {
    add(u"Using the main setup bootstrapper");
    add(u"");
  }
  if (f.runMode == RunMode::Passive) {
    add(u"PASSIVE/SEMI-SILENT INSTALL!");
    add(u"");
  } else if (f.runMode == RunMode::Silent) {
    add(u"VERY SILENT INSTALL!");
    add(u"");
  }

  add(u"**PRELIMINARY INFO**");
  add(u"");
  add(s.UninstallerFileName.empty() ? u"Uninstall Support: DISABLED" : u"Uninstall Support: ENABLED");
  add(u"Installation Type: " + std::u16string(to_string(s.DeclaredType)));
  // The found installation is shown only when the effective type is Patch and facts hold one; the
  // label follows the declared type, so a declared upgrade acting as a patch shows the "Upgrade
  // Version" lines.
  if (s.EffectiveType == InstallType::Patch && f.found) {
    const bool patch = s.DeclaredType == InstallType::Patch;
    add((patch ? u"Patch Version FOUND: " : u"Upgrade Version FOUND: ") + f.found->version);
    add((patch ? u"Patch Version location: " : u"Upgrade Version location: ") + f.found->folder);
  } else if (s.EffectiveType == InstallType::Application && s.DeclaredType != InstallType::Application) {
    add(u"NO VERSIONS FOUND FOR UPGRADING");
  }
  add(u"GUI Type: " + GuiTypeText(s));
  if (!s.WIZARDLEFTIMAGE.empty()) add(u"Wizard Left Image: " + s.WIZARDLEFTIMAGE);
  if (!s.WIZARDSMALLIMAGE.empty()) add(u"Wizard Small Image: " + s.WIZARDSMALLIMAGE);
  add(u"UI Language: " + f.languageName);
  add(u"Installation Source: " + f.sourceFolder);
  if (f.programFolder) add(u"Installation Destination: " + *f.programFolder);
  add(u"");

  // The Windows block appears when either the OS facts or the folder facts are known, and each
  // part is written only when its own facts are present.
  if (f.os || f.folders) {
    add(u"**WINDOWS INFO**");
    add(u"");
    if (f.os) {
      add(OsVersionLine(*f.os));
      add(f.os->is64Bit ? u"Running Under 64-Bit Windows: Yes" : u"Running Under 64-Bit Windows: No");
      // NOINSTALLOS is searched without regard to case; containing ALL32BIT marks the install as
      // one that refuses every 32-bit system.
      if (ContainsNoCase(s.NOINSTALLOS, u"ALL32BIT")) add(u"THIS IS A 64-BIT OS ONLY INSTALL!");
      add(u"DEP Policy: " + std::u16string(DepPolicyText(f.os->depPolicy)));
    }
    if (f.folders) {
      add(u"Windows folder detected: " + f.folders->windows);
      // Without OS facts the bitness is unknown, so a single system folder line is written even on
      // a 64-bit system.
      if (f.os && f.os->is64Bit) {
        add(u"System folder detected (64-bit): " + f.folders->system);
        if (!f.folders->system32Bit.empty()) add(u"System folder detected (32-bit): " + f.folders->system32Bit);
      } else {
        add(u"System folder detected: " + f.folders->system);
      }
      if (!f.folders->programFiles.empty()) add(u"Program Files folder detected: " + f.folders->programFiles);
    }
    add(u"");
  }

  if (f.user) {
    const UserFacts& u = *f.user;
    add(u"**USER INFO**");
    add(u"");
    // With the checks disabled the account, starter and impersonation lines are all skipped, but
    // the installation mode is still written.
    if (u.checksDisabled) {
      add(u"Running under account: Unknown (Admin & User Checks Disabled)");
    } else {
      // admin is tested first, so treatedAsNonAdmin only changes the label of an account that is
      // not reported as admin-without-treatment; otherwise "(Non-Admin)".
      add(u"Running under account: " + std::u16string(TrimSpaces(u.account)) +
          (u.admin ? u" (Admin)" : u.treatedAsNonAdmin ? u" (Admin, but treating as Non-Admin)" : u" (Non-Admin)"));
      const std::u16string_view by = TrimSpaces(u.startedBy);
      std::u16string started = u"Install started by: " + (by.empty() ? std::u16string(u"Unknown") : std::u16string(by));
      if (u.startedByPrivilege == AccountPrivilege::Standard) started += u" (Non-Admin)";
      else if (u.startedByPrivilege == AccountPrivilege::Administrator) started += u" (Admin)";
      else started += u" (Admin status unknown, N-U-G-I ret: " + Decimal(u.userQueryCode) + u" )";
      add(started);
      add(u.impersonation ? u"Impersonation Mode: Enabled" : u"Impersonation Mode: Disabled");
    }
    add(u"Installation Mode: " + u.installMode);
    add(u"");
  }

  if (f.hardware) {
    const HardwareHeader& h = *f.hardware;
    const auto known = [](const std::u16string& text) { return text.empty() ? std::u16string(u"Unknown") : text; };
    add(u"**HARDWARE INFO**");
    add(u"");
    add(u"Video resolution: " + Decimal(h.screenWidth) + u"x" + Decimal(h.screenHeight));
    // colourDepth 0 or below, including the default -1, counts as not measured.
    add(h.colourDepth > 0 ? u"Video bit depth: " + Decimal(h.colourDepth) : std::u16string(u"Video bit depth: Unknown"));
    // A count of 0 means the processors could not be read; one processor gets a single speed line,
    // two or more get the first and the combined speed.
    if (h.processorCount > 0) {
      add(u"CPU # of processors/cores: " + Decimal(h.processorCount));
      if (h.processorCount < 2) {
        add(u"CPU speed: " + h.firstSpeed);
      } else {
        add(u"CPU speed (first processor/core): " + h.firstSpeed);
        add(u"CPU speed (all combined): " + h.totalSpeed);
      }
    } else {
      add(u"CPU # of processors/cores: Unknown");
      add(u"CPU speed: Unknown");
    }
    // known() turns an unmeasured empty text into "Unknown"; the disk letter itself is written as
    // given, even when empty.
    add(u"Disk space total (" + h.diskLetter + u"): " + known(h.diskTotal));
    add(u"Disk space free (" + h.diskLetter + u"): " + known(h.diskFree));
    add(u"Physical memory total: " + known(h.memoryTotal));
    add(u"Physical memory free: " + known(h.memoryFree));
    add(u"");
  }
  if (f.prerequisiteResults) {
    add(u"**CUSTOM PREREQUISITE CHECK RESULTS**");
    // Empty results are skipped entirely, so no blank line is written for them; every kept result
    // is preceded by a blank line.
    for (const auto& result : *f.prerequisiteResults) {
      if (result.empty()) continue;
      add(u"");
      add(result);
    }
    add(u"");
  }

  // The stop log ends after the prerequisite block, with neither the diagnostic nor the
  // installation tail.
  if (form == HeaderForm::Short) return lines;
  if (diagnostic) {
    add(u"*DLL INFORMATION*");
    for (const auto& library : f.libraries)
      add(library.label + (library.exists ? u"True" : u"False") + u"/" + Decimal(library.size));
    add(u"");
    add(u"END DIAGNOSTIC MODE LOG FILE");
    return lines;
  }
  add(u"**PROGRAM INSTALLATION**");
  add(u"");
  // The dated BEGIN line is supplied by the caller, so its timestamp matches the step log rather
  // than this header's start time.
  add(f.beginInstallationStepLine);
  add(u"");
  return lines;
}

}  // namespace kvo
