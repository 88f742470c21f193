// The definition checker over broken definitions: each fault with the
// engine's message and the line of the stored definition that holds it;
// and its command line's answer as an exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "definition/scramble.h"

#include "platform/text.h"
#include "tests/unit/test_support.h"
#include "tools/kvocheck/definition_check.h"
#include "tools/kvocheck/kvocheck.h"
#include "tools/kvocheck/language_file.h"

namespace kvo::check {
namespace {

// The message for missing or out-of-range values, expected both for a bad UNINSTALLSUPPORT value
// and for an install line without <TO>.
constexpr char kValuesMissing[] =
    "Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";
constexpr char kSectionsMissing[] =
    "Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup aborted.";
constexpr char kDisclaimerMissing[] =
    "Error: The license/disclaimer file specified for this language cannot be found. You cannot install this "
    "program. Note for developers: Make sure you are running your install from the created distribution file and "
    "are not trying to just run Setup.exe by itself away from the files it needs to operate.";
// Reused by the fault-limit test and the example-system test, each with its own line numbers.
constexpr char kRamUnit[] =
    "RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number";

// Every line, the last one included, ends in CRLF, so line N of the result is the Nth string
// given.
std::string Join(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// By default the package holds app.exe and licence.txt and no example system is chosen, so
// conditioned blocks in these tests are passed over. A checker that returns no value fails the
// test and yields no lines.
std::vector<std::string> Check(const Bytes& definition,
                               std::vector<PackageEntry> package = {{u"app.exe", false}, {u"licence.txt", false}},
                               std::u16string os = {}) {
  CheckInput input;
  input.definition = definition;
  input.package = std::move(package);
  input.os = std::move(os);
  input.languageFile = EngineLanguageFile();
  std::vector<std::string> lines;
  const auto findings = CheckDefinition(input);
  EXPECT_TRUE(findings.has_value());
  for (const auto& finding : findings.value_or(std::vector<Finding>{}))
    lines.push_back(ToUtf8(FormatFinding(u"KVOset.dat", finding)));
  return lines;
}

struct BrokenCase {
  const char* name;
  std::string definition;
  std::vector<std::string> expected;
};

// Line numbers are 1-based and count every line of the stored file. Findings come in line order,
// and a finding with no line, as for an empty file, prints "KVOset.dat:" with no number.
TEST(KvoCheck, ReportsEachFaultWithItsLine) {
  const BrokenCase cases[] = {
      {"clean", Join({"<PROGRAMINFO>", "NAME:Editor", "VERSION:2.0", "</PROGRAMINFO>", "<INSTALL>",
                      "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {}},
      {"unknown key", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<GUI>", "DESKTOPCHECKVISBLE:0",
                            "</GUI>", "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {"KVOset.dat:5: error: Unknown key DESKTOPCHECKVISBLE: - Setup passes this line over."}},
      {"invalid value", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<PREREQUISITES>", "HD:10M",
                              "RAM:512", "</PREREQUISITES>", "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {"KVOset.dat:6: error: RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) "
        "after number"}},
      {"two faults, both told", Join({"<PROGRAMINFO>", "NAME:Editor", "UNINSTALLSUPPORT:99999", "</PROGRAMINFO>",
                                      "<PREREQUISITES>", "VIDEORES:1024*768", "</PREREQUISITES>", "<INSTALL>",
                                      "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {std::string("KVOset.dat:3: error: ") + kValuesMissing,
        "KVOset.dat:6: error: VIDEORES: setting must be in format like 800x600, etc."}},
      {"unclosed section", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                 "app.exe <TO> <PROGRAMFOLDER>"}),
       {std::string("KVOset.dat:4: error: ") + kSectionsMissing}},
      // The block's own lines are not settings, though their block stopped.
      {"unclosed prerequisite block", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<PREREQUISITES>",
                                            "CUSTOMPREREQUISITE:Widget Runtime", "FILE:<SYSTEMFOLDER>\\widget.dll",
                                            "</PREREQUISITES>", "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>",
                                            "</INSTALL>"}),
       {"KVOset.dat:5: error: KVOSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the "
        "<PREREQUISITES> section."}},
      {"unclosed task block", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                    "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>", "<MISCELLANEOUS>",
                                    "TASKSCHEDULERITEM:CREATE", "APPLIESTO:ALL", "</MISCELLANEOUS>"}),
       {"KVOset.dat:8: error: KVOSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the "
        "<MISCELLANEOUS> section."}},
      {"install line without <TO>", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                          "app.exe <T0> <PROGRAMFOLDER>", "</INSTALL>"}),
       {std::string("KVOset.dat:4: error: ") + kValuesMissing}},
      {"wildcard into the system folder", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                                "app.exe <TO> <PROGRAMFOLDER>", "lib\\*.dll <TO> <SYSTEMFOLDER>",
                                                "</INSTALL>"}),
       {"KVOset.dat:6: error: KVOset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going "
        "into the System folder.  You must list any System files one by one."}},
      {"missing source file", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                    "app.exe <TO> <PROGRAMFOLDER>", "docs\\readme.txt <TO> <PROGRAMFOLDER>",
                                    "</INSTALL>"}),
       {"KVOset.dat:6: error: ERROR: The source file docs\\readme.txt is not in the package - NOT copied."}},
      {"missing source folder, ignored errors", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                                     "app.exe <TO> <PROGRAMFOLDER>", "ERRORGENERATE:0",
                                                     "data\\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\\data", "</INSTALL>"}),
       {"KVOset.dat:7: warning: ERROR: The source folder data does not exist - NOT copied."}},
      {"unknown language", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<GUI>", "USELANGUAGE:KLINGON",
                                 "</GUI>", "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {"KVOset.dat:5: error: USELANGUAGE: the engine's language file has no language KLINGON."}},
      {"licence files in the package", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<DISCLAIMER>",
                                             " German <USE> Licence.TXT", "DEFAULT<USE>\\licence.txt",
                                             "You agree.", "</DISCLAIMER>", "<INSTALL>",
                                             "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {}},
      // Each language's line, whichever the example machine would show.
      {"licence file missing", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<DISCLAIMER>",
                                     "GERMAN<USE>lic_de.txt", "DEFAULT<USE>licence.txt", "</DISCLAIMER>",
                                     "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {std::string("KVOset.dat:5: error: ") + kDisclaimerMissing}},
      {"licence for an unknown language", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<DISCLAIMER>",
                                                "KLINGON<USE>licence.txt", "</DISCLAIMER>", "<INSTALL>",
                                                "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"}),
       {"KVOset.dat:5: error: DISCLAIMER: the engine's language file has no language KLINGON."}},
      // Line numbers count the lines of the file, dropped blocks included.
      {"after a dropped block", Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "IFCONDITION: OS-XP",
                                      "<PREREQUISITES>", "</PREREQUISITES>", "/IFCONDITION", "<PREREQUISITES>",
                                      "CPU:2", "</PREREQUISITES>", "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>",
                                      "</INSTALL>"}),
       {"KVOset.dat:9: error: CPU: setting must specify M or G (for megahertz or gigahertz) after number"}},
      {"no uninstaller: told, not stopped", Join({"<PROGRAMINFO>", "NAME:Editor", "UNINSTALLSUPPORT:0",
                                                  "</PROGRAMINFO>", "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>",
                                                  "</INSTALL>"}),
       {"KVOset.dat:3: warning: WARNING: No uninstall program was detected in this setup package. You will be unable "
        "to uninstall this program if you choose to install it."}},
      {"empty file", "", {std::string("KVOset.dat: error: ") + kSectionsMissing}},
  };
  // A failure prints the case name and the whole definition, since the expected lines refer to its
  // line numbers.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, Check(test::Utf8Bytes(c.definition))) << "case " << c.name << ":\n" << c.definition;
}

// Past twenty located faults the checker gives up, in a long definition too.
TEST(KvoCheck, StopsAfterTwentyFaults) {
  std::vector<const char*> lines{"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<PREREQUISITES>"};
  std::vector<std::string> expected;
  // Each fault is ten harmless HD lines followed by one RAM line with no unit. lines.size() after
  // the push is that RAM line's number: 4+10+1 = 15 for the first and 4+20*11 = 224 for the
  // twentieth.
  for (int fault = 0; fault < 25; ++fault) {
    for (int k = 0; k < 10; ++k) lines.push_back("HD:10M");
    lines.push_back("RAM:512");
    if (fault < 20) expected.push_back("KVOset.dat:" + std::to_string(lines.size()) + ": error: " + kRamUnit);
  }
  // Faults 21 to 25 are not reported. One closing line without a line number says the checker
  // stopped.
  expected.push_back("KVOset.dat: error: too many errors; stopping");
  for (const char* line : {"</PREREQUISITES>", "<INSTALL>"}) lines.push_back(line);
  // Two hundred install lines after the stop make the definition long, and still nothing more is
  // reported.
  for (int k = 0; k < 200; ++k) lines.push_back("app.exe <TO> <PROGRAMFOLDER>");
  lines.push_back("</INSTALL>");
  std::string text;
  // Same CRLF joining as Join, over a vector built at run time.
  for (const char* line : lines) text += std::string(line) + "\r\n";
  EXPECT_EQ(expected, Check(test::Utf8Bytes(text)));
}

TEST(KvoCheck, ReadsEveryStoredForm) {
  const std::string text = Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                 "gone.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"});
  const std::vector<std::string> expected{
      "KVOset.dat:5: error: ERROR: The source file gone.exe is not in the package - NOT copied."};
  EXPECT_EQ(expected, Check(test::Utf8Bytes(text)));
  EXPECT_EQ(expected, Check(ScrambleDefinition(test::Utf8Bytes(text))));
  EXPECT_EQ(expected, Check(test::Utf16LeWithMark(FromUtf8(text))));
}

TEST(KvoCheck, ChoosesTheExampleSystemByItsCode) {
  const std::string text = Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "IFCONDITION: OS-7SP1",
                                 "<PREREQUISITES>", "RAM:1", "</PREREQUISITES>", "/IFCONDITION", "<INSTALL>",
                                 "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"});
  // With no system chosen, the OS-7SP1 block is dropped and its RAM:1 is never checked.
  EXPECT_EQ(std::vector<std::string>{}, Check(test::Utf8Bytes(text)));
  EXPECT_EQ(std::vector<std::string>{std::string("KVOset.dat:6: error: ") + kRamUnit},
            Check(test::Utf8Bytes(text), {{u"app.exe", false}}, u"7sp1"));
  // A block's stop stands at the block's first line.
  const std::string excluding = Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<PREREQUISITES>",
                                      "CUSTOMPREREQUISITE:Windows 7 or later", "NOINSTALLOS:XP,VISTA",
                                      "/CUSTOMPREREQUISITE", "</PREREQUISITES>", "<INSTALL>",
                                      "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"});
  // NOINSTALLOS:XP,VISTA only refuses when the example system is one of those.
  EXPECT_EQ(std::vector<std::string>{}, Check(test::Utf8Bytes(excluding)));
  EXPECT_EQ(std::vector<std::string>{"KVOset.dat:5: error: This program is not compatible with your version of "
                                     "Windows and cannot be installed."},
            Check(test::Utf8Bytes(excluding), {{u"app.exe", false}}, u"XP"));
  // With an unknown system the check returns no value and writes the reason to problem. This
  // happens even though no definition is given.
  CheckInput input;
  input.os = u"OS/2";
  input.languageFile = EngineLanguageFile();
  std::u16string problem;
  EXPECT_FALSE(CheckDefinition(input, &problem));
  EXPECT_EQ(u"no example machine runs the system OS/2", problem);
}

// Input that is no definition at all ends in a clear answer.
TEST(KvoCheck, AnswersForWhatIsNoDefinition) {
  Bytes binary;
  // 4096 bytes from k*7 truncated to 8 bits: binary data with no sections gives exactly one
  // sections-missing error.
  for (int k = 0; k < 4096; ++k) binary.push_back(static_cast<uint8_t>(k * 7));
  const auto answer = Check(binary);
  ASSERT_EQ(1u, answer.size());
  EXPECT_EQ(std::string("KVOset.dat: error: ") + kSectionsMissing, answer[0]);

  // A single line of 1<<20 = 1048576 characters inside <INSTALL> yields no finding at all.
  std::string longLine = Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>"}) +
                         std::string(1 << 20, 'x') + "\r\n" + Join({"app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"});
  EXPECT_EQ(std::vector<std::string>{}, Check(test::Utf8Bytes(longLine)));

  std::string tooLong;
  // 100000 LF-ended lines, a million bytes, give a single answer starting with the "could not
  // access" error.
  for (int k = 0; k < 100'000; ++k) tooLong += "VERSION:1\n";
  const auto tooLongAnswer = Check(test::Utf8Bytes(tooLong));
  ASSERT_EQ(1u, tooLongAnswer.size());
  EXPECT_TRUE(tooLongAnswer[0].starts_with("KVOset.dat: error: Setup Error! This setup program could not access"))
      << tooLongAnswer[0];
}

// A fresh folder of the host's, removed with what it holds.
class HostFolder {
 public:
  // The name takes a number from std::random_device under the host's temp folder, and
  // create_directories makes it.
  HostFolder() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("kvocheck-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~HostFolder() {
    // The error_code overload keeps removal failures from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copies are deleted so two objects never remove the same folder.
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  std::u16string Write(const std::string& name, const std::string& contents) const {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path_ / name, std::ios::binary) << contents;
    return (path_ / name).u16string();
  }
  std::u16string Path() const { return path_.u16string(); }

 private:
  std::filesystem::path path_;
};

TEST(KvoCheck, AnswersWithTheExitCodeOfWhatItFound) {
  const std::string clean = Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>",
                                  "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"});
  const std::string warned = Join({"<PROGRAMINFO>", "NAME:Editor", "UNINSTALLSUPPORT:0", "</PROGRAMINFO>",
                                   "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"});
  const std::string faulty = Join({"<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<PREREQUISITES>", "RAM:512",
                                   "</PREREQUISITES>", "<INSTALL>", "app.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"});
  // Exit codes: 0 when clean, warnings give 0 unless --strict makes them 1, and errors give 2
  // either way. Each finding prints one line on standard output.
  struct ExitCase {
    const char* name;
    const std::string& definition;
    bool strict;
    int code;
    size_t printed;  // lines on standard output
  };
  const ExitCase cases[] = {
      {"clean", clean, false, 0, 0},           {"clean, strict", clean, true, 0, 0},
      {"warnings", warned, false, 0, 1},       {"warnings, strict", warned, true, 1, 1},
      {"errors", faulty, false, 2, 1},         {"errors, strict", faulty, true, 2, 1},
  };
  for (const auto& c : cases) {
    HostFolder package;
    package.Write("KVOset.dat", c.definition);
    package.Write("app.exe", "");
    // --strict goes before the folder path.
    std::vector<std::u16string> args{package.Path()};
    if (c.strict) args.insert(args.begin(), u"--strict");
    testing::internal::CaptureStdout();
    const int code = KvoCheckMain(args);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.code, code) << "case " << c.name << ": " << printed;
    // Lines are counted by newline characters in the captured output.
    EXPECT_EQ(c.printed, static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n')))
        << "case " << c.name << ": " << printed;
  }

  // What it cannot use is an error too.
  HostFolder empty, package;
  // Unusable input: no argument, a folder without KVOset.dat, a file that does not exist, and a
  // valid package with the unknown system OS/2. Each must give exit code 2 and some text on
  // standard error.
  const std::vector<std::u16string> unusable[] = {
      {}, {empty.Path()}, {empty.Path() + u"/none.dat"}, {u"--os", u"OS/2", package.Write("KVOset.dat", clean)}};
  for (size_t i = 0; i < std::size(unusable); ++i) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(2, KvoCheckMain(unusable[i])) << "case " << i;
    EXPECT_NE("", testing::internal::GetCapturedStderr()) << "case " << i;
  }
}

}  // namespace
}  // namespace kvo::check
