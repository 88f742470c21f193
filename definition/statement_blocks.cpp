/*
 * Reads the statements that carry several values into their records: a Start function resets a
 * record from its start line, then a Read function takes each later trimmed line until the closing
 * word. Every key is sought in an upper-cased copy, so keys match in any case while values keep
 * their own. A full list, markers out of order or a number that is no 16-bit integer throws
 * BlockValueFault, the generic parser failure, while a MODIFYRIGHTS line returns its own message.
 * MaskedBlockText hides password values in the block text that ReadTaskLine builds.
 */
#include "definition/statement_blocks.h"

#include "definition/settings_parser.h"
#include "definition/value_forms.h"
#include "engine/install_log.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr size_t npos = std::u16string_view::npos;

// The value after `key` in the trimmed line, or nullopt when the line holds
// no such key.
std::optional<std::u16string_view> ValueOf(std::u16string_view trimmed, const std::u16string& upper,
                                           std::u16string_view key, bool atStart = false) {
  // Positions found in `upper` are used on `trimmed`, so both must have the same length; the value
  // is a view into `trimmed`, kept with its case and any space after the key, e.g. "Name: Foo"
  // gives " Foo".
  const size_t at = FindKey(upper, key, atStart);
  if (at == npos) return std::nullopt;
  return trimmed.substr(at + key.size());
}

int16_t Integer(std::u16string_view value) {
  const auto number = RoundToInt16(LeadingNumber(value));
  // A value whose leading number does not round into a 16-bit integer throws instead of yielding a
  // number.
  if (!number) throw BlockValueFault{};
  return *number;
}

void Append(std::vector<std::u16string>& list, std::u16string_view value) {
  // The 21st entry of a list throws, so each list holds at most kMaxPrerequisiteEntries.
  if (list.size() >= kMaxPrerequisiteEntries) throw BlockValueFault{};
  list.emplace_back(value);
}

std::u16string_view Between(std::u16string_view text, size_t from, size_t to) {
  // Markers found in the wrong order, such as <TYPE> before <VALUE>, give `to` below `from`; this
  // throws before the subtraction can wrap.
  if (to < from) throw BlockValueFault{};
  return text.substr(from, to - from);
}

// Splits REGISTRY:key<VALUE>name<TYPE>type<IF>condition, where the later parts are optional but
// must keep this order; e.g. "REGISTRY:HKLM\Soft<VALUE>Ver<IF>x" gives key "HKLM\Soft", name
// "Ver", type STRING and condition "x".
void ReadRegistryLine(CustomPrerequisite& r, std::u16string_view trimmed, const std::u16string& upper, size_t key) {
  // Tested before anything is pushed, so all four registry lists keep one length and share this
  // one limit.
  if (r.RegistryKeys.size() >= kMaxPrerequisiteEntries) throw BlockValueFault{};
  constexpr std::u16string_view kKey = u"REGISTRY:", kValue = u"<VALUE>", kType = u"<TYPE>", kIf = u"<IF>";
  const size_t value = upper.find(kValue), type = upper.find(kType), condition = upper.find(kIf);
  const size_t keyEnd = key + kKey.size();
  std::u16string keyText;
  std::optional<std::u16string> name;
  std::u16string typeText = u"STRING";
  std::optional<std::u16string> conditionText;
  // Without <VALUE>, the whole rest of the line is the key, and the name and condition stay unset.
  if (value == npos) {
    keyText = trimmed.substr(keyEnd);
  } else {
    keyText = Between(trimmed, keyEnd, value);
    const size_t nameStart = value + kValue.size();
    if (type == npos) {
      name = condition == npos ? trimmed.substr(nameStart) : Between(trimmed, nameStart, condition);
    } else {
      name = Between(trimmed, nameStart, type);
      const size_t typeStart = type + kType.size();
      typeText = condition == npos ? trimmed.substr(typeStart) : Between(trimmed, typeStart, condition);
    }
    if (condition != npos) conditionText = trimmed.substr(condition + kIf.size());
    // "(DEFAULT)" in any case becomes an empty name, the key's default value; a name the line did
    // not give stays unset.
    if (EqualsNoCase(*name, u"(DEFAULT)")) name->clear();
  }
  // Pushed together, so index i of each list describes the same REGISTRY line.
  r.RegistryKeys.push_back(std::move(keyText));
  r.RegistryValueNames.push_back(std::move(name));
  r.RegistryTypes.push_back(std::move(typeText));
  r.RegistryConditions.push_back(std::move(conditionText));
}

bool Contains(std::u16string_view text, std::u16string_view part) { return text.find(part) != npos; }

}  // namespace

// Each syntax is built once, on first use, and the returned reference stays valid for the rest of
// the run.
const BlockSyntax& SyntaxOf(BlockKind kind) {
  static const BlockSyntax kPrerequisite{
      u"CUSTOMPREREQUISITE:", u"/CUSTOMPREREQUISITE", 100,
      u"KVOSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section."};
  static const BlockSyntax kTask{
      u"TASKSCHEDULERITEM:", u"/TASKSCHEDULERITEM", 80,
      u"KVOSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> section."};
  static const BlockSyntax kAcl{u"ACLITEM:", u"/ACLITEM", 15,
                                u"KVOSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> "
                                u"section."};
  switch (kind) {
    case BlockKind::Prerequisite: return kPrerequisite;
    case BlockKind::Task: return kTask;
    case BlockKind::Acl: return kAcl;
  }
  return kPrerequisite;
}

void StartPrerequisite(CustomPrerequisite& record, std::u16string_view startLine) {
  // The reset keeps nothing from the previous block; a start line without the key leaves the name
  // empty.
  record = CustomPrerequisite{};
  if (const auto name = ValueOf(startLine, ToUpper(startLine), u"CUSTOMPREREQUISITE:")) record.Name = *name;
}

void ReadPrerequisiteLine(CustomPrerequisite& r, std::u16string_view trimmed) {
  const std::u16string upper = ToUpper(trimmed);
  // Every key is tested, so one line may set several fields; REQUIRES:, FILE: and RUNCHECKEXE:
  // count only at the start of the line.
  if (const auto v = ValueOf(trimmed, upper, u"REQUIRES:", true)) Append(r.Requires, *v);
  if (const auto v = ValueOf(trimmed, upper, u"FILE:", true)) Append(r.Files, *v);
  if (const auto v = ValueOf(trimmed, upper, u"RUNCHECKEXE:", true)) Append(r.RunCheckExe, *v);
  if (const size_t at = FindKey(upper, u"REGISTRY:", false); at != npos) ReadRegistryLine(r, trimmed, upper, at);
  // A later line with the same key overwrites the earlier value.
  if (const auto v = ValueOf(trimmed, upper, u"MODETOUSE:")) r.ModeToUse = Integer(*v);
  if (const auto v = ValueOf(trimmed, upper, u"SPECIALFLAG:")) r.SpecialFlag = Integer(*v);
  if (const auto v = ValueOf(trimmed, upper, u"IULONGERWAIT:")) r.IuLongerWait = SwitchValue(*v);
  if (const auto v = ValueOf(trimmed, upper, u"REGISTRYVIEW:")) r.RegistryView = Integer(*v);
  if (const auto v = ValueOf(trimmed, upper, u"SYSFOLDERMODE:")) r.SysFolderMode = Integer(*v);
  if (const auto v = ValueOf(trimmed, upper, u"ACTIONTOTAKE:")) r.ActionToTake = Integer(*v);
  if (const auto v = ValueOf(trimmed, upper, u"NOINSTALLOS:")) r.NoInstallOs = *v;
  if (const auto v = ValueOf(trimmed, upper, u"IUNAME:")) r.IuName = *v;
  if (const auto v = ValueOf(trimmed, upper, u"IUNAME64:")) r.IuName64 = *v;
  if (const auto v = ValueOf(trimmed, upper, u"IUFILE:")) r.IuFile = *v;
  if (const auto v = ValueOf(trimmed, upper, u"WEBPAGE:")) r.WebPage = *v;
  if (const auto v = ValueOf(trimmed, upper, u"WEBPAGE64:")) r.WebPage64 = *v;
  if (const auto v = ValueOf(trimmed, upper, u"RUNFILE:")) r.RunFile = *v;
  if (const auto v = ValueOf(trimmed, upper, u"RUNFILE64:")) r.RunFile64 = *v;
  if (const auto v = ValueOf(trimmed, upper, u"RUNFILENOW:")) r.RunFileNow = SwitchValue(*v);
}

void StartTask(TaskSchedulerItem& item, std::u16string_view startLine) {
  item = TaskSchedulerItem{};
  if (const auto action = ValueOf(startLine, ToUpper(startLine), u"TASKSCHEDULERITEM:")) item.Action = *action;
}

// Tests run in order and a later match wins: "NON-ADMIN" gives 2, "ALL ADMIN" gives 1, and a "1"
// anywhere gives 1; text with no match leaves the value as it was.
void ReadTaskLine(TaskSchedulerItem& item, std::u16string_view trimmed) {
  const std::u16string upper = ToUpper(trimmed);
  if (const auto v = ValueOf(trimmed, upper, u"APPLIESTO:")) {
    const std::u16string value = ToUpper(*v);
    if (Contains(value, u"ALL")) item.AppliesTo = 0;
    if (Contains(value, u"0")) item.AppliesTo = 0;
    if (Contains(value, u"NONADMIN")) item.AppliesTo = 2;
    if (Contains(value, u"NON-ADMIN")) item.AppliesTo = 2;
    if (Contains(value, u"2")) item.AppliesTo = 2;
    // The test against 2 also sees a 2 left by an earlier APPLIESTO: line in the same block.
    if (Contains(value, u"ADMIN") && item.AppliesTo != 2) item.AppliesTo = 1;
    if (Contains(value, u"1")) item.AppliesTo = 1;
  }
  if (const auto v = ValueOf(trimmed, upper, u"NADOWHERE:")) {
    const std::u16string value = ToUpper(*v);
    if (Contains(value, u"NONADMIN")) item.NaDoWhere = 2;
    if (Contains(value, u"NON-ADMIN")) item.NaDoWhere = 2;
    if (Contains(value, u"2")) item.NaDoWhere = 2;
    // ADMIN counts only at the very start of the value, right after the colon, so "NONADMIN"
    // cannot set 1 here.
    if (value.starts_with(u"ADMIN")) item.NaDoWhere = 1;
    if (Contains(value, u"1")) item.NaDoWhere = 1;
  }
  // Every line is kept, key lines included, each after CR LF, so the text starts with CR LF and
  // leaves out the start line.
  item.BlockText += u"\r\n";
  item.BlockText += trimmed;
}

void StartAcl(AclItem& item, std::u16string_view startLine) {
  item = AclItem{};
  if (const auto type = ValueOf(startLine, ToUpper(startLine), u"ACLITEM:")) item.ObjectType = *type;
}

// Values are kept as given, with no trimming after the key.
void ReadAclLine(AclItem& item, std::u16string_view trimmed) {
  const std::u16string upper = ToUpper(trimmed);
  if (const auto v = ValueOf(trimmed, upper, u"ACLWHEN:")) item.When = *v;
  if (const auto v = ValueOf(trimmed, upper, u"ACLAPPLIESTO:")) item.AppliesTo = *v;
  if (const auto v = ValueOf(trimmed, upper, u"ACLMODE:")) item.Mode = *v;
  if (const auto v = ValueOf(trimmed, upper, u"ACLPERMISSION:")) item.Permission = *v;
  if (const auto v = ValueOf(trimmed, upper, u"ACLOBJECT:")) {
    item.Object = *v;
    // A drive root keeps its backslash: without it "C:" means the drive's
    // current folder.
    const bool driveRoot = item.Object.size() == 3 && item.Object[1] == u':';
    // "C:\Data\" becomes "C:\Data", while "C:\" and a lone backslash keep theirs.
    if (item.Object.ends_with(u'\\') && !driveRoot && item.Object != u"\\") item.Object.pop_back();
  }
  if (const auto v = ValueOf(trimmed, upper, u"ACLCUSTOMLINE:")) item.CustomLine = *v;
}

// Splits MODIFYRIGHTS:account<TYPE>ADD|REM<RIGHT>right, with an optional <NOUNINSTALL> at the end;
// each marker is sought only after the one before it, which sets the order.
RightsParse ParseRightsLine(std::u16string_view trimmed) {
  constexpr std::u16string_view kKey = u"MODIFYRIGHTS:";
  const std::u16string upper = ToUpper(trimmed);
  const size_t key = FindKey(upper, kKey, false);
  // No change and no message means the line is no MODIFYRIGHTS statement.
  if (key == npos) return {};
  const size_t type = upper.find(u"<TYPE>", key);
  if (type == npos) return {std::nullopt, u"KVOset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement."};
  RightsChange change;
  change.Account = TrimSpaces(trimmed.substr(key + kKey.size(), type - key - kKey.size()));
  const size_t right = upper.find(u"<RIGHT>", type);
  if (right == npos)
    return {std::nullopt,
            u"KVOset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> setting "
            u"is incorrectly before the <TYPE> setting."};
  // 6 and 7 are the lengths of "<TYPE>" and "<RIGHT>".
  const std::u16string typeText = ToUpper(TrimSpaces(trimmed.substr(type + 6, right - type - 6)));
  if (Contains(typeText, u"ADD")) change.Add = true;
  // When both words appear, as in "ADD/REMOVE", the test for REM comes second and the change
  // removes.
  if (Contains(typeText, u"REM")) change.Add = false;
  if (!Contains(typeText, u"ADD") && !Contains(typeText, u"REM"))
    return {std::nullopt, u"KVOset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an invalid value."};
  const size_t noUninstall = upper.find(u"<NOUNINSTALL>", right);
  // Any text after <NOUNINSTALL> is dropped from the right.
  change.NoUninstall = noUninstall != npos;
  change.Right = TrimSpaces(change.NoUninstall ? trimmed.substr(right + 7, noUninstall - right - 7)
                                               : trimmed.substr(right + 7));
  return {std::move(change), {}};
}

// Splits on CR LF and puts each separator back, masking only what follows the first PW: of a line;
// e.g. "\r\nUser:x\r\nPW:abc" keeps "\r\nUser:x\r\nPW:" and masks "abc".
std::u16string MaskedBlockText(std::u16string_view blockText) {
  std::u16string out;
  size_t start = 0;
  // The test `<=` lets a text that is empty or ends in CR LF give its last, empty piece, so the
  // output keeps the same separators.
  while (start <= blockText.size()) {
    size_t end = blockText.find(u"\r\n", start);
    if (end == npos) end = blockText.size();
    const std::u16string_view line = blockText.substr(start, end - start);
    const size_t at = FindKey(ToUpper(line), u"PW:", false);
    if (at == npos) {
      out += line;
    } else {
      // 3 is the length of "PW:", which is kept visible before the masked value.
      out += line.substr(0, at + 3);
      out += MaskedForLog(line.substr(at + 3));
    }
    if (end == blockText.size()) break;
    out += u"\r\n";
    start = end + 2;
  }
  return out;
}

}  // namespace kvo
