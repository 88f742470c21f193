// Undoing an install from its uninstall definition file, in the order a user
// expects: the uninstall programs; the account rights; the scheduled tasks;
// the files; the folders setup created and the parent folders the user's
// choice created, each only once empty; the registry statements in their
// order; and, when all of that went, the program's uninstall entry and the
// uninstall definition file itself.
//
// What is already gone counts as removed. A folder that still holds anything
// stays without complaint, and so does a registry key that still has subkeys
// (those that the install's own statements removed later are tried again at
// the end). When anything recorded could not be removed, the uninstall entry,
// the definition file and the uninstaller stay too, so that the uninstall can
// be run again once whatever held the items has let go.
#pragma once

#include <string>
#include <vector>

#include "uninstaller/uninstall_definition.h"

namespace kvo {

struct RunContext;

// The install's HKEY_CURRENT_USER as this process reaches it.
struct InstallersHive {
  // The install's hive is another account's than this process's.
  bool otherAccount = false;
  // That account's security identifier, its hive's name under HKEY_USERS;
  // empty when the account is unknown here: its statements are then left
  // undone rather than carried out in the wrong hive.
  std::u16string sid;
};

struct RemovalRequest {
  std::u16string definitionPath;  // the uninstall definition file
  std::u16string ownPath;         // the running uninstaller: it cannot remove itself
  bool keepRegistry = false;      // /NR
  InstallersHive currentUser;
  bool silent = false;            // /NS: the uninstalls it runs are silent too
  bool inner = false;             // run by the patched program's uninstall
};

struct RemovalOutcome {
  // Files, folders and registry items that stayed, in the order met.
  std::vector<std::u16string> notRemoved;
  // Uninstall programs that could not be started; repeating would not help,
  // so they hold nothing back.
  std::vector<std::u16string> notRun;
  // Account rights that could not be given back or taken away again, each
  // "right (account)"; they hold nothing back either.
  std::vector<std::u16string> rightsNotChanged;
  // The saved-permission files (or commands) the permission tool could not
  // put back; they hold nothing back either.
  std::vector<std::u16string> permissionsNotRestored;
  // The uninstall entry and the definition file are gone.
  bool complete = false;
  // The uninstaller itself was listed for removal: it goes once it has ended,
  // and after it these folders, when empty.
  bool removeSelf = false;
  std::vector<std::u16string> foldersAfterSelf;
};

RemovalOutcome RemoveInstallation(RunContext& ctx, const UninstallDefinition& definition, const RemovalRequest& request);

}  // namespace kvo
