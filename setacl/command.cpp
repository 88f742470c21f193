/*
 * Turns the tool's argument list into a Command. Parser first records each option's value in
 * values_ and its bit in given_, then reads log, action, object, ACE, list parts, recursion and
 * backup path in that order, stopping at the first step that fails; the first fault's exit code
 * and text go into the result, and logPath survives any fault after it is read. SplitArguments and
 * ArgumentsOfCommandLine split a Windows command text into the arguments Parser takes, and
 * JoinArguments writes them back for the log.
 */
#include "setacl/command.h"

#include "setacl/exit_codes.h"
#include "setacl/log_texts.h"
#include "setacl/strings.h"

namespace kvo::setacl {

namespace {

// The enumerator values index kOptionWords and values_ and give the bit positions of given_ and of
// the ActionRule masks.
enum Option { kOn, kOt, kActn, kAce, kLst, kRec, kBckp, kLog, kOptionCount };

constexpr std::u16string_view kOptionWords[kOptionCount] = {u"-on",  u"-ot",  u"-actn", u"-ace",
                                                            u"-lst", u"-rec", u"-bckp", u"-log"};

struct ActionRule {
  Action action;
  std::u16string_view word;
  unsigned required;  // bits of Option
  unsigned allowed;
};

constexpr unsigned Bit(Option option) { return 1u << option; }

// An option in required must be given, and one outside allowed must not be; in each rule here
// required lies within allowed.
constexpr ActionRule kActions[] = {
    {Action::Ace, u"ace", Bit(kOn) | Bit(kOt) | Bit(kActn) | Bit(kAce),
     Bit(kOn) | Bit(kOt) | Bit(kActn) | Bit(kAce) | Bit(kRec) | Bit(kLog)},
    {Action::List, u"list", Bit(kOn) | Bit(kOt) | Bit(kActn) | Bit(kLst),
     Bit(kOn) | Bit(kOt) | Bit(kActn) | Bit(kLst) | Bit(kRec) | Bit(kBckp) | Bit(kLog)},
    {Action::Restore, u"restore", Bit(kActn) | Bit(kBckp),
     Bit(kOn) | Bit(kOt) | Bit(kActn) | Bit(kBckp) | Bit(kLog)},
};

struct RecursionWord {
  Recursion recursion;
  std::u16string_view word;
};

constexpr RecursionWord kRecursions[] = {
    {Recursion::None, u"no"},
    {Recursion::Containers, u"cont"},
    {Recursion::Objects, u"obj"},
    {Recursion::Both, u"cont_obj"},
};

struct PartLetter {
  char16_t letter;
  Part part;
};

// Unlike the backup file's letters, these are matched in any case and order.
constexpr PartLetter kPartLetters[] = {{u'd', kDacl}, {u's', kSacl}, {u'o', kOwner}, {u'g', kGroup}};

// The "key:value" fields of an -ace or -lst value, keys upper-cased; empty
// fields are passed over. False when a field has no colon or a key comes
// twice.
struct Field {
  char16_t key;
  std::u16string_view value;
};

// fields is appended to, not cleared. "n:Users;N:x" fails because both keys upper-case to N; "n:"
// alone gives N with an empty value; empty pieces, as after a trailing ";", are passed over.
bool ReadFields(std::u16string_view text, std::vector<Field>& fields) {
  for (auto piece : Split(text, u';')) {
    if (piece.empty()) continue;
    if (piece.size() < 2 || piece[1] != u':') return false;
    const char16_t key = AsciiUpper(piece[0]);
    for (const auto& field : fields)
      if (field.key == key) return false;
    fields.push_back({key, piece.substr(2)});
  }
  return true;
}

class Parser {
 public:
  explicit Parser(const std::vector<std::u16string>& arguments) : arguments_(arguments) {}

  ParsedCommand Parse() {
    // Every pair is read and the log looked for, so that even a line with a
    // fault has its report.
    const bool paired = ReadPairs();
    // ReadLog runs before the pairing result is looked at so that logPath is set even when a pair
    // is faulty; ReadAction precedes ReadObject because restore skips the object, and && stops at
    // the first step that fails.
    if (ReadLog() && paired && ReadAction() && ReadObject() && ReadAce() && ReadList() && ReadRecursion())
      ReadBackup();
    return std::move(result_);
  }

 private:
  // The first fault is the one told.
  bool Fault(int code, std::u16string_view pattern, std::u16string_view what = {}) {
    if (result_.exitCode == exit_code::kSuccess) {
      result_.exitCode = code;
      result_.problem = Fill(pattern, what);
    }
    return false;
  }
  bool Bad(std::u16string_view pattern, std::u16string_view what = {}) {
    return Fault(exit_code::kBadParameters, pattern, what);
  }
  bool Given(Option option) const { return (given_ & Bit(option)) != 0; }
  Command& command() { return result_.command; }

  // Arguments are taken two at a time, the second as the value, even after an unknown option: "-x
  // a -on b" reports -x and still reads -on with b. Every pair is checked, though only the first
  // fault is kept.
  bool ReadPairs() {
    bool good = true;
    for (size_t i = 0; i < arguments_.size(); i += 2) {
      const std::u16string& word = arguments_[i];
      int option = kOptionCount;
      for (int o = 0; o < kOptionCount; ++o)
        if (EqualsAscii(word, kOptionWords[o])) option = o;
      if (option == kOptionCount) {
        good = Bad(text::kUnknownOption, word);
      } else if (Given(static_cast<Option>(option))) {
        good = Bad(text::kOptionTwice, word);
      } else if (i + 1 >= arguments_.size() || arguments_[i + 1].empty()) {
        good = Bad(text::kOptionWithoutValue, word);
      } else {
        given_ |= Bit(static_cast<Option>(option));
        values_[option] = arguments_[i + 1];
      }
    }
    return good;
  }

  bool ReadLog() {
    if (!Given(kLog)) return true;
    if (!IsFullFilePath(values_[kLog])) return Bad(text::kNotFullFilePath, values_[kLog]);
    command().logPath = values_[kLog];
    return true;
  }

  // Options are checked in enum order, each for required before allowed, so the first missing or
  // extra option in that order is the one reported.
  bool ReadAction() {
    if (!Given(kActn)) return Bad(text::kNoAction);
    for (const auto& rule : kActions) {
      if (!EqualsAscii(values_[kActn], rule.word)) continue;
      command().action = rule.action;
      for (int o = 0; o < kOptionCount; ++o) {
        if ((rule.required & Bit(static_cast<Option>(o))) && !Given(static_cast<Option>(o)))
          return Bad(text::kOptionMissing, kOptionWords[o]);
        if (!(rule.allowed & Bit(static_cast<Option>(o))) && Given(static_cast<Option>(o)))
          return Bad(text::kOptionNotForAction, kOptionWords[o]);
      }
      return true;
    }
    return Bad(text::kUnknownAction, values_[kActn]);
  }

  // -ot is checked even for restore, which ignores the object; without -ot the type stays File,
  // which only restore can reach since ace and list require -ot.
  bool ReadObject() {
    ObjectType type = ObjectType::File;
    if (Given(kOt)) {
      if (EqualsAscii(values_[kOt], u"reg")) {
        type = ObjectType::Registry;
      } else if (!EqualsAscii(values_[kOt], u"file")) {
        return Bad(text::kUnknownType, values_[kOt]);
      }
    }
    // Restore takes its objects from its file.
    if (command().action == Action::Restore) return true;
    const int code = NameObject(type, values_[kOn], command().object);
    if (code == exit_code::kSuccess) return true;
    // NameObject's code becomes the exit code; only kRegistryPathIncorrect gets the key-path text.
    return Fault(code, code == exit_code::kRegistryPathIncorrect ? text::kBadKeyPath : text::kNotFullObjectPath,
                 values_[kOn]);
  }

  // Keys may come in any order; n, p and m are required, s defaults to false from AceRequest, and
  // w accepts only dacl.
  bool ReadAce() {
    if (!Given(kAce)) return true;
    std::vector<Field> fields;
    if (!ReadFields(values_[kAce], fields)) return Bad(text::kBadAce, values_[kAce]);
    AceRequest& ace = command().ace;
    std::optional<Permission> permission;
    std::optional<AceMode> mode;
    for (const auto& field : fields) {
      switch (field.key) {
        case u'N':
          ace.trustee = field.value;
          break;
        case u'P':
          permission = PermissionNamed(field.value);
          // An unknown permission word gets its own exit code instead of the parameters code.
          if (!permission) return Fault(exit_code::kPermissionUnknown, text::kUnknownPermission, field.value);
          break;
        case u'M':
          mode = ModeNamed(field.value);
          if (!mode) return Bad(text::kUnknownMode, field.value);
          break;
        case u'S':
          if (!EqualsAscii(field.value, u"y") && !EqualsAscii(field.value, u"n")) return Bad(text::kBadAce, values_[kAce]);
          ace.trusteeIsSid = EqualsAscii(field.value, u"y");
          break;
        case u'W':
          if (!EqualsAscii(field.value, u"dacl")) return Bad(text::kBadAce, values_[kAce]);
          break;
        default:
          return Bad(text::kBadAce, values_[kAce]);
      }
    }
    // A trustee given as "n:" with nothing after it is refused here.
    if (ace.trustee.empty() || !permission || !mode) return Bad(text::kBadAce, values_[kAce]);
    ace.permission = *permission;
    ace.mode = *mode;
    return true;
  }

  // Without w the parts are the DACL alone; a w field replaces that default, so "w:g,d" gives
  // group and DACL, and a repeated letter changes nothing.
  bool ReadList() {
    if (!Given(kLst)) return true;
    std::vector<Field> fields;
    if (!ReadFields(values_[kLst], fields)) return Bad(text::kBadList, values_[kLst]);
    unsigned parts = kDacl;
    for (const auto& field : fields) {
      if (field.key == u'F') {
        if (!EqualsAscii(field.value, u"sddl")) return Bad(text::kBadList, values_[kLst]);
      } else if (field.key == u'W') {
        parts = 0;
        for (auto letter : Split(field.value, u',')) {
          const PartLetter* found = nullptr;
          for (const auto& candidate : kPartLetters)
            if (letter.size() == 1 && AsciiUpper(letter[0]) == AsciiUpper(candidate.letter)) found = &candidate;
          if (!found) return Bad(text::kBadList, values_[kLst]);
          parts |= found->part;
        }
      } else {
        return Bad(text::kBadList, values_[kLst]);
      }
    }
    command().listParts = parts;
    return true;
  }

  // Without -rec the Command keeps Recursion::None.
  bool ReadRecursion() {
    if (!Given(kRec)) return true;
    for (const auto& word : kRecursions) {
      if (EqualsAscii(values_[kRec], word.word)) {
        command().recursion = word.recursion;
        return true;
      }
    }
    return Bad(text::kUnknownRecursion, values_[kRec]);
  }

  bool ReadBackup() {
    if (!Given(kBckp)) return true;
    if (!IsFullFilePath(values_[kBckp])) return Bad(text::kNotFullFilePath, values_[kBckp]);
    command().backupPath = values_[kBckp];
    return true;
  }

  const std::vector<std::u16string>& arguments_;
  std::u16string values_[kOptionCount];
  unsigned given_ = 0;
  ParsedCommand result_;
};

// Only space and tab separate arguments.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Returns the action's word from kActions, or an empty view for a value not in that table.
std::u16string_view to_string(Action action) {
  for (const auto& rule : kActions)
    if (rule.action == action) return rule.word;
  return {};
}

ParsedCommand ParseCommand(const std::vector<std::u16string>& arguments) { return Parser(arguments).Parse(); }

// Each pass skips blanks, then builds one argument up to an unquoted blank; the quoting state
// lasts only within that argument.
std::vector<std::u16string> SplitArguments(std::u16string_view text) {
  std::vector<std::u16string> arguments;
  size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i >= text.size()) return arguments;
    std::u16string argument;
    bool quoted = false;
    while (i < text.size() && (quoted || !IsBlank(text[i]))) {
      // Backslashes are counted first because their meaning depends on whether a quote follows
      // them.
      size_t backslashes = 0;
      while (i < text.size() && text[i] == u'\\') {
        ++backslashes;
        ++i;
      }
      if (i < text.size() && text[i] == u'"') {
        // Three backslashes and a quote give one backslash and a literal quote; two backslashes
        // and a quote give one backslash and open or close quoting.
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
        } else if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
          argument += u'"';
          ++i;
        } else {
          // Toggling adds nothing, so "" outside quotes produces an empty argument, which is still
          // pushed.
          quoted = !quoted;
        }
        ++i;
      } else {
        // Backslashes not followed by a quote are kept as written.
        argument.append(backslashes, u'\\');
        // The guard stops at an unquoted blank or at the text's end, leaving that blank to the
        // next pass.
        if (i < text.size() && (quoted || !IsBlank(text[i]))) argument += text[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
}

std::vector<std::u16string> ArgumentsOfCommandLine(std::u16string_view commandLine) {
  size_t i = 0;
  // The program name's quotes take no escapes: it ends at the next quote, and with no closing
  // quote the whole line is the name and no arguments remain.
  if (!commandLine.empty() && commandLine[0] == u'"') {
    const size_t close = commandLine.find(u'"', 1);
    i = close == std::u16string_view::npos ? commandLine.size() : close + 1;
  } else {
    while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  }
  return SplitArguments(commandLine.substr(i));
}

std::u16string JoinArguments(const std::vector<std::u16string>& arguments) {
  std::u16string text;
  for (const auto& argument : arguments) {
    if (!text.empty()) text += u' ';
    const bool quote = argument.empty() || argument.find_first_of(u" \t") != std::u16string::npos;
    text += quote ? u"\"" + argument + u"\"" : argument;
  }
  return text;
}

}  // namespace kvo::setacl
