// Obtaining the setup definition at start-up: choosing its source, turning the
// stored bytes into text, dropping the blocks that do not apply to the running
// system and indexing the sections.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/setup_definition.h"

namespace kvo {

struct RunContext;

// Answers whether the running system is named in a comma-separated OS list.
using OsListTest = std::function<bool(std::u16string_view list)>;

enum class DefinitionSource { Resource, File, None };

struct SourceFacts {
  bool resourceExists = false;
  bool fileExists = false;       // "KVOset.dat" in the source folder
  bool flagFileExists = false;   // "bp-kvosetflag.dat" in the source folder
  bool logPointerKeyExists = false;
  bool patchStub = false;        // "/PS" on the command line
};

// Which stored definition is used. A file beside the engine replaces the
// embedded one only when the flag file, the log pointer key or "/PS" says so.
DefinitionSource ChooseDefinitionSource(const SourceFacts& facts);

struct SplitResult {
  std::vector<std::u16string> pieces;  // every LF-ended piece, before the blocks
  std::vector<std::u16string> kept;    // the lines that remain
};

// Cuts `text` at each LF (a CR before the LF is dropped; text after the last
// LF is not a line) and drops IFCONDITION blocks whose OS list does not match.
SplitResult SplitDefinitionText(std::u16string_view text, const OsListTest& osListMatches);

// Fills the UPGRADEFILES lines and count from the kept lines.
void CollectUpgradeFileLines(SetupDefinition& definition);

// Loads the definition into ctx.definition, or stops the run (exit code 1).
void LoadDefinition(RunContext& ctx, const OsListTest& osListMatches);

// Fills the section index, or stops the run when PROGRAMINFO or INSTALL is
// incomplete (exit code 2).
void BuildSectionIndex(RunContext& ctx);

// The index alone, for readers and tests.
void IndexSections(SetupDefinition& definition);

}  // namespace kvo
