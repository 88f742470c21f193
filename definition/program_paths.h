// The install-time folder tokens: the program folder the user chose, the
// folder of the installation found before, and the Access folder, put into
// every parsed record that holds a path.
#pragma once

#include <optional>
#include <string>

namespace kvo {

struct RunContext;

enum class ProgramPathsPass {
  Program,  // "<PROGRAMFOLDER>", and "<UPGRADEFOLDER>" when a previous installation was found
  Access,   // "<ACCESSFOLDER>" and "<FUNCTION:ACCNUMBIT>", when known
};

struct ChosenPaths {
  std::u16string programFolder;
  std::u16string accessFolder;
  std::u16string accessBits;  // "32", "64" or empty
};

// Replaces the pass's tokens, without regard to case, in every record that
// holds a path: the install items' targets, the links, the file
// associations, the registry statements and the uninstaller's registry
// lines, the additional and kept uninstall files, the programs to run and
// those of the uninstaller, and OPENPROGRAM, OPENREADME and ARPICON. The
// program pass also puts the system folder for "<SYSTEMFOLDER64BIT>" and
// "<SYSTEMFOLDER32BIT>" into the additional uninstall files, marked "<64BIT>"
// or "<32BIT>" at the end, and into the permission items the folders that
// the 32-bit permission tool reaches them by. A failure ends the run with
// exit code 5.
void ResolveProgramPaths(RunContext& ctx, ProgramPathsPass pass, const ChosenPaths& paths);

}  // namespace kvo
