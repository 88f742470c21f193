// Opening the main program or the read-me file when the user finishes the
// wizard, in the way that suits the account the install ran for.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;
struct RunAsFacts;

enum class OpenMode {
  Direct = 0,                    // started by the engine itself
  BootstrapperFile = 1,          // left in "KVOBSreturn.dat" for the bootstrapper
  InternetBootstrapperFile = 2,  // left in "KVOIUBSreturn.dat"
  AsShellUser = 3,               // without elevation, with a token of the user's shell
  AsLoggedOnUser = 4,            // as the standard user the install acted for
};

std::u16string_view to_string(OpenMode mode);

// How `OpenAtEnd` opens its target. `manifestRequiresAdministrator`: the
// target's manifest asks for "requireAdministrator". Shows the settings
// fault of a program that needs elevation in an install that treats an
// administrator as a standard user (not in silent runs).
OpenMode ChooseOpenMode(RunContext& ctx, const RunAsFacts& user, bool manifestRequiresAdministrator);

// The OPENREADME file as a target: a text file opens in Notepad.
std::u16string ReadmeTarget(std::u16string_view windowsFolder, std::u16string_view file);

// Opens `target` (a program with its arguments, or a document). Nothing
// stops the run: a failure at most tells the user to start it by hand.
void OpenAtEnd(RunContext& ctx, const RunAsFacts& user, std::u16string_view target,
               bool manifestRequiresAdministrator = false);

}  // namespace kvo
