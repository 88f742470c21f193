// The tool's command line, which the engine builds (and a definition's
// custom line may give whole). Every option takes one value; option words
// and the words of their values are found in any case.
//
//   -on OBJECT                the object (object_name.h)
//   -ot file|reg              its type
//   -actn ace|list|restore    what to do
//   -ace "n:TRUSTEE;p:PERMISSION;m:MODE;s:y|n;w:dacl"
//                             ace: the entry to add. n: an account name, or a
//                             SID with s:y (s:n when left out); p: a word of
//                             permissions.h; m: set, grant, deny or revoke;
//                             w: only dacl (the default)
//   -lst "f:sddl;w:d,s,o,g"   list: the format (sddl only, the default) and
//                             which parts: DACL, SACL, owner, group ("d"
//                             when left out)
//   -rec no|cont|obj|cont_obj also the folders or keys below the object, the
//                             files below it, or both; links are not followed
//   -bckp FILE                list: saves what it read there; restore: puts
//                             back what that file holds
//   -log FILE                 the report, UTF-16 with its mark
//
// ace needs -on, -ot and -ace and allows -rec; list needs -on, -ot and -lst
// and allows -rec and -bckp; restore needs -bckp and takes its objects from
// the file, so that its -on and -ot are not used. Anything else is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setacl/object_name.h"
#include "setacl/permissions.h"

namespace kvo::setacl {

enum class Action { Ace, List, Restore };
enum class Recursion { None, Containers, Objects, Both };

std::u16string_view to_string(Action action);

struct AceRequest {
  std::u16string trustee;
  bool trusteeIsSid = false;
  Permission permission = Permission::Read;
  AceMode mode = AceMode::Grant;
};

struct Command {
  Action action = Action::List;
  ObjectName object;  // ace and list
  AceRequest ace;
  unsigned listParts = 0;  // Part bits
  Recursion recursion = Recursion::None;
  std::u16string backupPath;
  std::u16string logPath;
};

struct ParsedCommand {
  int exitCode = 0;        // exit_code::kSuccess, or the code of the first fault
  std::u16string problem;  // that fault, for the log
  // logPath is filled whenever "-log" named a full path, whatever else is wrong.
  Command command;
};

ParsedCommand ParseCommand(const std::vector<std::u16string>& arguments);

// The arguments of a command text, split as Windows programs split theirs:
// blanks separate them outside double quotes; 2n backslashes before a quote
// give n and the quote opens or closes, 2n+1 give n and a literal quote;
// inside quotes "" gives a quote.
std::vector<std::u16string> SplitArguments(std::u16string_view text);

// The arguments of a whole process command line: the program's name, up to
// its closing quote or else up to the first blank, is passed over.
std::vector<std::u16string> ArgumentsOfCommandLine(std::u16string_view commandLine);

// The arguments joined again, quoted where they hold a blank or are empty,
// for the log.
std::u16string JoinArguments(const std::vector<std::u16string>& arguments);

}  // namespace kvo::setacl
