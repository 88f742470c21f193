/*
 * Runs the permission tool once: parses the command, then adds an entry, lists descriptors or
 * restores a backup over the named object and, as asked, what lies below it, then turns privileges
 * off again and writes the report. Run holds the command, the report lines and two exit codes:
 * hard_ keeps the first failure of one kind and soft_ the first of the other, and the hard one
 * wins at the end. Walk visits objects from a stack and hands each to the action's lambda.
 * WithPrivileges trims the parts asked for to those whose privilege could be turned on. Privileges
 * records only the privileges this run turned on, so ones that were already on stay on.
 */
#include "setacl/setacl.h"

#include "setacl/backup_file.h"
#include "setacl/command.h"
#include "setacl/exit_codes.h"
#include "setacl/log_texts.h"
#include "setacl/object_name.h"
#include "setacl/permissions.h"
#include "setacl/sddl.h"
#include "setacl/strings.h"

namespace kvo::setacl {

namespace {

// Reported when the trustee is marked as a SID but IsSidText rejects its text; TrusteeSid is then
// not called at all.
constexpr uint32_t kInvalidSid = 1337;  // ERROR_INVALID_SID

// The privileges a run turned on, turned off again at its end.
class Privileges {
 public:
  // The destructor turns off whatever is still recorded, which is nothing once Execute has called
  // DisableAgain, because that call clears the list.
  explicit Privileges(SecurityAccess& security) : security_(security) {}
  ~Privileges() { DisableAgain(); }
  Privileges(const Privileges&) = delete;
  Privileges& operator=(const Privileges&) = delete;

  // A privilege is recorded only when it was off before, so DisableAgain turns off only what this
  // run turned on. A failing SetPrivilege records nothing and returns false, and the caller drops
  // the parts that needed the privilege.
  bool Enable(Privilege privilege) {
    bool wasEnabled = false;
    if (security_.SetPrivilege(privilege, true, wasEnabled) != 0) return false;
    if (!wasEnabled) enabled_.push_back(privilege);
    return true;
  }

  // Those that stayed on.
  std::vector<Privilege> DisableAgain() {
    // Each recorded privilege is tried once and the list is cleared whatever the outcome, so a
    // second call (as from the destructor) does nothing. The privileges that failed to turn off
    // are returned for the caller to report.
    std::vector<Privilege> stuck;
    for (Privilege privilege : enabled_) {
      bool wasEnabled = false;
      if (security_.SetPrivilege(privilege, false, wasEnabled) != 0) stuck.push_back(privilege);
    }
    enabled_.clear();
    return stuck;
  }

 private:
  SecurityAccess& security_;
  std::vector<Privilege> enabled_;
};

// The SACL is read and written only with the security privilege in force:
// without it the system answers so.
bool RefusedForWantOfPrivilege(uint32_t error) {
  // Only these two errors lead List to read again without the SACL; any other error stays a
  // failure of the object.
  return error == system_error::kAccessDenied || error == system_error::kPrivilegeNotHeld;
}

// Holds one run's state; RunSetAcl builds it for each call and uses it once through Execute.
class Run {
 public:
  Run(SecurityAccess& security, FileStore& files) : security_(security), files_(files), privileges_(security) {}

  // The order matters. The command line is logged before parsing. Privileges are turned off before
  // the exit code is chosen, so a privilege that stays on still counts. The log is written last,
  // so it holds the exit line. A parse failure skips the action and DisableAgain, since nothing
  // was enabled.
  int Execute(const std::vector<std::u16string>& arguments) {
    Say(text::kCommand, JoinArguments(arguments));
    ParsedCommand parsed = ParseCommand(arguments);
    command_ = std::move(parsed.command);
    if (parsed.exitCode != exit_code::kSuccess) {
      Say(text::kCommandFault, parsed.problem);
      Fail(parsed.exitCode);
    } else {
      switch (command_.action) {
        case Action::Ace:
          Ace();
          break;
        case Action::List:
          List();
          break;
        case Action::Restore:
          Restore();
          break;
      }
      for (Privilege stuck : privileges_.DisableAgain()) {
        Say(text::kPrivilegeNotDisabled, to_string(stuck));
        Fail(exit_code::kPrivilegeNotDisabled);
      }
    }
    // A hard code, when one was recorded, wins over a soft one; with neither, the run reports
    // kSuccess.
    const int code = hard_ != exit_code::kSuccess ? hard_ : soft_;
    Say(text::kExit, Decimal(static_cast<uint32_t>(code)), ExitCodeMeaning(code));
    if (!command_.logPath.empty()) files_.Write(command_.logPath, EncodeLines(log_));
    return code;
  }

 private:
  void Say(std::u16string_view pattern, std::u16string_view one = {}, std::u16string_view two = {}) {
    log_.push_back(Fill(pattern, one, two));
  }

  // Only the first code of each kind is kept; later failures of that kind are logged by the
  // callers but do not change it. IsSoftFailure decides which kind a code belongs to.
  void Fail(int code) {
    int& kept = IsSoftFailure(code) ? soft_ : hard_;
    if (kept == exit_code::kSuccess) kept = code;
  }

  std::u16string SystemError(uint32_t error) {
    return Fill(text::kSystemError, Decimal(error), security_.ErrorText(error));
  }

  // kPatterns is indexed by the Step's value, so it relies on Step listing Find, Read, Write and
  // List in that order. The exit code comes from ExitCodeFor, given the step, the object type and
  // the system error.
  void ObjectFailed(Step step, const ObjectName& name, uint32_t error) {
    static constexpr std::u16string_view kPatterns[] = {text::kFindFailed, text::kReadFailed, text::kWriteFailed,
                                                       text::kListFailed};
    Say(kPatterns[static_cast<int>(step)], name.path, SystemError(error));
    Fail(ExitCodeFor(step, name.type, error));
  }

  // The parts whose privilege could not be enabled are left out. Reading
  // the owner needs none; setting it does.
  unsigned WithPrivileges(unsigned parts, bool writing) {
    // Example: with parts kDacl|kSacl and the security privilege refused, the result is kDacl, and
    // the refusal is logged and recorded as kPrivilegeNotEnabled.
    if ((parts & kSacl) && !privileges_.Enable(Privilege::Security)) {
      Say(text::kPrivilegeNotEnabled, to_string(Privilege::Security), u"SACL");
      Fail(exit_code::kPrivilegeNotEnabled);
      parts &= ~kSacl;
    }
    // Taking ownership opens the object for it; restoring lets the owner be
    // any account, not only this one.
    for (Privilege privilege : {Privilege::TakeOwnership, Privilege::Restore}) {
      // Both privileges are needed to write the owner. Once one fails the owner bit is cleared, so
      // the other is not tried in this call. A privilege enabled here stays recorded either way.
      if (writing && (parts & kOwner) && !privileges_.Enable(privilege)) {
        Say(text::kPrivilegeNotEnabled, to_string(privilege), u"owner");
        Fail(exit_code::kPrivilegeNotEnabled);
        parts &= ~kOwner;
      }
    }
    return parts;
  }

  // The object named by "-on" and, as "-rec" asks, what lies below it,
  // parents before their contents. Links are neither followed nor changed.
  template <typename Act>
  void Walk(Act act) {
    // Find gives the starting object's kind and link state; if it fails, nothing is visited.
    ObjectKind kind = ObjectKind::File;
    bool link = false;
    if (const uint32_t error = security_.Find(command_.object.type, command_.object.system, kind, link)) {
      ObjectFailed(Step::Find, command_.object, error);
      return;
    }
    const Recursion recursion = command_.recursion;
    // Recursion::None sets neither flag, Containers acts on folders and keys, Objects on files,
    // Both on all of them.
    const bool containers = recursion == Recursion::Containers || recursion == Recursion::Both;
    const bool files = recursion == Recursion::Objects || recursion == Recursion::Both;
    struct Pending {
      ObjectName name;
      ObjectKind kind;
      bool act;
      bool link;
    };
    // The starting object is always acted on and never treated as a link, even when Find reports
    // one. A link only stops the descent below it (descend).
    std::vector<Pending> pending{{command_.object, kind, true, false}};
    const bool descend = !link && recursion != Recursion::None;
    while (!pending.empty()) {
      // Items are popped from the back and children are pushed in reverse, so children come in the
      // order Children gave them. Each subtree is finished before its next sibling is visited.
      const Pending item = std::move(pending.back());
      pending.pop_back();
      if (item.link) {
        Say(text::kLinkPassedOver, item.name.path);
        continue;
      }
      if (item.act) act(item.name, item.kind);
      // Keys hold no objects of the other kind: values have no permissions.
      if (!descend || item.kind == ObjectKind::File || (item.kind == ObjectKind::Key && !containers)) continue;
      std::vector<Child> children;
      if (const uint32_t error = security_.Children(item.name.type, item.name.system, children)) {
        ObjectFailed(Step::List, item.name, error);
        continue;
      }
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        ObjectName name = ChildName(item.name, child->name);
        // Links and containers go on the stack whatever the flags, so every link below is logged
        // as passed over and every folder is entered. A plain file is pushed only when files are
        // wanted.
        if (child->link || child->kind != ObjectKind::File) {
          pending.push_back({std::move(name), child->kind, containers, child->link});
        } else if (files) {
          pending.push_back({std::move(name), child->kind, true, false});
        }
      }
    }
  }

  // The trustee is resolved once, before the walk; if that fails, no object is visited.
  void Ace() {
    const AceRequest& ace = command_.ace;
    std::u16string sid;
    // The SID text is checked here first, so TrusteeSid only receives SID text that IsSidText
    // accepts.
    const uint32_t error = ace.trusteeIsSid && !IsSidText(ace.trustee)
                               ? kInvalidSid
                               : security_.TrusteeSid(ace.trustee, ace.trusteeIsSid, sid);
    if (error != 0) {
      Say(text::kTrusteeNotFound, ace.trustee, SystemError(error));
      Fail(exit_code::kTrusteeNotFound);
      return;
    }
    Say(text::kTrustee, ace.trustee, sid);
    const std::u16string what = std::u16string(to_string(ace.mode)) + u" " +
                                std::u16string(to_string(ace.permission)) + u" for " + sid;
    Walk([&](const ObjectName& name, ObjectKind kind) {
      // AccessFor gives the mask and inheritance for this kind of object, or nothing when the
      // permission does not fit it. That object then counts as failed, and the walk goes on.
      const auto access = AccessFor(ace.permission, kind);
      if (!access) {
        Say(text::kPermissionNotForObject, name.path, to_string(ace.permission));
        Fail(exit_code::kPermissionNotForObject);
        return;
      }
      const AceOutcome outcome = security_.AddAce(name.type, name.system,
                                                  {sid, access->mask, access->inheritance, ace.mode});
      if (outcome.error != 0) {
        // AddAce tells which of its calls failed, so the failure is logged as a read or a write of
        // this object.
        ObjectFailed(outcome.writing ? Step::Write : Step::Read, name, outcome.error);
        return;
      }
      Say(text::kAceSet, name.path, what);
    });
  }

  void List() {
    // Parts whose privilege could not be had are dropped before the walk. If none is left, nothing
    // is read, but a backup with no objects is still written when one is asked for.
    const unsigned parts = WithPrivileges(command_.listParts, false);
    std::vector<SavedObject> saved;
    if (parts != 0) {
      Walk([&](const ObjectName& name, ObjectKind) {
        unsigned read = parts;
        std::u16string sddl;
        uint32_t error = security_.ReadSddl(name.type, name.system, read, sddl);
        // Example: kDacl|kSacl refused with access denied is read again as kDacl, and the saved
        // record keeps only kDacl. A request for the SACL alone is not retried and fails.
        if (error != 0 && (read & kSacl) && read != kSacl && RefusedForWantOfPrivilege(error)) {
          Say(text::kSaclLeftOut, name.path, SystemError(error));
          Fail(exit_code::kPrivilegeNotEnabled);
          read &= ~kSacl;
          error = security_.ReadSddl(name.type, name.system, read, sddl);
        }
        if (error != 0) {
          ObjectFailed(Step::Read, name, error);
          return;
        }
        Say(text::kListed, name.path, sddl);
        // The saved parts are the ones actually read, so a restore writes back only those.
        saved.push_back({name, read, std::move(sddl)});
      });
    }
    if (command_.backupPath.empty()) return;
    if (const uint32_t error = files_.Write(command_.backupPath, WriteBackup(saved))) {
      Say(text::kBackupNotWritten, command_.backupPath, SystemError(error));
      Fail(exit_code::kBackupNotWritten);
      return;
    }
    Say(text::kBackupWritten, command_.backupPath, Decimal(static_cast<uint32_t>(saved.size())));
  }

  void Restore() {
    const std::u16string& path = command_.backupPath;
    const FileRead read = files_.Read(path);
    if (read.error != 0) {
      Say(text::kBackupNotRead, path, SystemError(read.error));
      Fail(exit_code::kBackupNotRead);
      return;
    }
    // The restore may run elevated: a file that someone else could have
    // written would let them set any permissions on any object.
    if (read.othersMayWrite) {
      Say(text::kBackupWritableByOthers, path);
      Fail(exit_code::kBackupWritableByOthers);
      return;
    }
    const BackupContents contents = ReadBackup(read.bytes);
    if (!contents.intact) {
      Say(text::kBackupDamaged, path, contents.problem);
      Fail(exit_code::kBackupDamaged);
      return;
    }
    Say(text::kBackupRead, path, Decimal(static_cast<uint32_t>(contents.objects.size())));
    unsigned wanted = 0;
    // Privileges are enabled once, for the union of all objects' parts. Example: one object saved
    // with kDacl and another with kDacl|kOwner ask for the owner privileges a single time.
    for (const auto& saved : contents.objects) wanted |= saved.parts;
    const unsigned possible = WithPrivileges(wanted, true);
    for (const auto& saved : contents.objects) {
      // Each object keeps only the parts whose privilege could be had; one left with none is
      // skipped without a log line.
      const unsigned parts = saved.parts & possible;
      if (parts == 0) continue;
      const ObjectName& name = saved.object;
      if (const uint32_t error = security_.WriteSddl(name.type, name.system, parts, saved.sddl)) {
        ObjectFailed(Step::Write, name, error);
        continue;
      }
      Say(text::kRestored, name.path, PartLetters(parts));
    }
  }

  SecurityAccess& security_;
  FileStore& files_;
  Privileges privileges_;
  Command command_;
  std::vector<std::u16string> log_;
  // hard_ and soft_ each hold the first failure of their kind; Fail chooses which one a code goes
  // to.
  int hard_ = exit_code::kSuccess;
  int soft_ = exit_code::kSuccess;
};

}  // namespace

// These are the system's names for the privileges, used in log lines; Win32Security::SetPrivilege
// lists the same names in the same index order.
std::u16string_view to_string(Privilege privilege) {
  switch (privilege) {
    case Privilege::Security:
      return u"SeSecurityPrivilege";
    case Privilege::TakeOwnership:
      return u"SeTakeOwnershipPrivilege";
    case Privilege::Restore:
      return u"SeRestorePrivilege";
  }
  return {};
}

int RunSetAcl(const std::vector<std::u16string>& arguments, SecurityAccess& security, FileStore& files) {
  // A fresh Run for each call, so no state carries over from one run to the next.
  return Run(security, files).Execute(arguments);
}

}  // namespace kvo::setacl
