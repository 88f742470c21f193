// Microsoft Access and Office around an install: the Access installation a
// program goes into, the folders Access is told to trust, and the questions
// Office need not ask when it first starts. The statements join the
// registry phase's lists, which write them, log them and undo them.
#pragma once

#include <string_view>

namespace kvo {

struct RunContext;

// The definition installs into Access: "acc32" or "acc64" items, or the
// Access tokens anywhere in its text.
bool UsesAccessSupport(const RunContext& ctx);

// Sets AccessFolder and AccessBits from the registered Access whose program
// is there, else from the folder the Access checker reported.
void FindAccessFolder(RunContext& ctx);

// The install's Access step: a second search when the first found nothing
// (a prerequisite installer may have just put Access there), then the
// Access tokens replaced in the records.
void InsertAccessPaths(RunContext& ctx);

// Statements that make Access `version` ("16.0") trust the program folder
// and ACCESSTL, in the current user's hive and, for an all-users install,
// in both views of the machine's. Only local folders that no standard user
// can write are trusted: Access runs the macros of any file in them.
void AddAccessTrustedLocations(RunContext& ctx, std::u16string_view version);

// Statements that answer Office `version`'s first-run questions for the
// current user, none overwriting a value that is there.
void AddOfficeFirstRunStatements(RunContext& ctx, std::u16string_view version);

// The install's step: trusted locations for Access 2007 and later when an
// Access checker asked for them, then the first-run statements for the
// Office versions of a failed Access check, or else those an earlier
// installation added.
void AddAccessAndOfficeStatements(RunContext& ctx);

}  // namespace kvo
