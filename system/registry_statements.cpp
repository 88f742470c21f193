/*
 * Turns REGISTRY definition lines into RegistryStatement values and back, and converts registry
 * values to and from the text form used in undo statements. ParseRegistryLine finds each keyword
 * once per line and cuts fields between tags. FormatRegistryStatement writes the same tags in the
 * order the parser reads them, so an undo statement recorded during install parses again at
 * uninstall. RestoreTypedData picks a text form for an old value, falling back to hexadecimal
 * bytes when the text would not survive a line, and RestoredValue rebuilds the value from that
 * form.
 */
#include "system/registry_statements.h"

#include <algorithm>
#include <array>

#include "definition/tagged_line.h"
#include "definition/value_forms.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr std::u16string_view kValueTag = u"<VALUE>";
constexpr std::u16string_view kToTag = u"<TO>";
constexpr std::u16string_view kTypeTag = u"<TYPE>";
constexpr std::u16string_view kIfTag = u"<IF>";
constexpr std::u16string_view kUsingTag = u"<USING>";
constexpr std::u16string_view kLineNumberTag = u"<LINENUM>";

struct Hive {
  std::u16string_view name;
  RegistryRoot root;
};
// Only these full names are recognized; SplitHive puts anything else under HKEY_LOCAL_MACHINE.
constexpr std::array<Hive, 4> kHives{{
    {u"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
    {u"HKEY_CURRENT_USER", RegistryRoot::CurrentUser},
    {u"HKEY_CLASSES_ROOT", RegistryRoot::ClassesRoot},
    {u"HKEY_USERS", RegistryRoot::Users},
}};

// The prefixes right after a keyword, in the order they are tested.
void TakePrefixes(std::u16string& key, RegistryStatement& statement) {
  const auto take = [&](std::u16string_view prefix) {
    if (!StartsWithNoCase(key, prefix)) return false;
    key = TrimSpaces(std::u16string_view(key).substr(prefix.size()));
    return true;
  };
  // "[KEEP]" counts only before the view prefix, and at most one view prefix is taken, so in
  // "[64BIT][KEEP]Software" the "[KEEP]" stays in the key. FormatRegistryStatement writes them in
  // this same order.
  if (take(u"[KEEP]")) statement.keep = true;
  if (take(u"[64BIT]")) statement.view = ViewPrefix::Bits64;
  else if (take(u"[32BIT]")) statement.view = ViewPrefix::Bits32;
}

// "(DEFAULT)" in any case names the default value, held as an empty name. An empty name formats as
// nothing after <VALUE>, which reads back as empty.
std::u16string ValueName(std::u16string name) { return EqualsNoCase(name, u"(DEFAULT)") ? std::u16string() : name; }

// A field runs to the first of the later tags that follows it.
size_t FieldEnd(const TaggedLine& line, size_t from, std::initializer_list<std::u16string_view> laterTags) {
  size_t end = std::u16string::npos;
  // The result is the nearest later tag after `from`, or npos when none follows, which takes the
  // rest of the line.
  for (const auto tag : laterTags) end = std::min(end, line.Find(tag, from));
  return end;
}

std::optional<RegistryStatement> ParseSetValue(const TaggedLine& line, size_t keyword) {
  // 12 is the length of "SETKEYVALUE:".
  const size_t afterKeyword = keyword + 12;
  const size_t value = line.Find(kValueTag, afterKeyword);
  const size_t to = line.Find(kToTag, afterKeyword);
  // A line without both tags, or with <TO> before <VALUE>, yields no statement, and
  // ParseRegistryLine flags it as incomplete.
  if (value == std::u16string::npos || to == std::u16string::npos || to < value) return std::nullopt;
  RegistryStatement s;
  s.kind = StatementKind::SetValue;
  s.line = line.Text();
  s.key = line.Between(afterKeyword, value);
  s.valueName = ValueName(line.Between(value + kValueTag.size(), to));
  const size_t dataStart = to + kToTag.size();
  // Data ends at the first optional tag, so data can never hold a tag; LineCarries rejects such
  // text for that reason.
  s.data = line.Between(dataStart, FieldEnd(line, dataStart, {kTypeTag, kIfTag, kUsingTag, kLineNumberTag}));
  const size_t type = line.Find(kTypeTag, dataStart);
  const size_t condition = line.Find(kIfTag, dataStart);
  // A type written after the condition is not a type.
  if (type != std::u16string::npos && (condition == std::u16string::npos || condition > type)) {
    const size_t start = type + kTypeTag.size();
    s.type = ToUpper(line.Between(start, FieldEnd(line, start, {kIfTag, kUsingTag, kLineNumberTag})));
  }
  if (condition != std::u16string::npos) {
    const size_t start = condition + kIfTag.size();
    s.condition = line.Between(start, FieldEnd(line, start, {kUsingTag, kLineNumberTag}));
  }
  if (const size_t using_ = line.Find(kUsingTag, dataStart); using_ != std::u16string::npos) {
    const size_t start = using_ + kUsingTag.size();
    s.sourceFile = line.Between(start, FieldEnd(line, start, {kLineNumberTag}));
    if (const size_t number = line.Find(kLineNumberTag, start); number != std::u16string::npos)
      s.lineNumber = RoundToInt16(LeadingNumber(line.Between(number + kLineNumberTag.size())))
                         .value_or(1);
  }
  // Prefixes are stripped from the key only after all tags have been cut.
  TakePrefixes(s.key, s);
  return s;
}

constexpr std::u16string_view kString = u"STRING";
constexpr std::u16string_view kExpandString = u"EXPANDSTRING";
constexpr std::u16string_view kDword = u"DWORD";
constexpr std::u16string_view kQword = u"QWORD";
constexpr std::u16string_view kBinary = u"BINARY";
constexpr std::u16string_view kMultiString = u"MULTISTRING";
constexpr std::u16string_view kHexOpen = u"HEX(";

std::u16string HexBytes(const std::vector<uint8_t>& bytes) {
  std::u16string out;
  for (const uint8_t b : bytes) out += Hex(b, 2);
  return out;
}

std::optional<std::vector<uint8_t>> BytesOfHex(std::u16string_view hex) {
  const auto digit = [](char16_t c) {
    c = UpperChar(c);
    return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
  };
  // For example, "0aFF" gives the bytes 0x0A and 0xFF, "0aF" or "0a F" give nullopt, and empty
  // text gives no bytes.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

std::optional<uint64_t> DecimalDigits(std::u16string_view text) {
  // Only plain digits are accepted, with no sign or spaces; more than 20 digits cannot fit in 64
  // bits.
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t number = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    const uint64_t digit = c - u'0';
    // Tested before multiplying, so "18446744073709551616", one past UINT64_MAX, gives nullopt
    // rather than wrapping.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

// Text that comes back from a line unchanged: nothing trimmed, no line
// break, no tag or keyword that would end the data or start a statement.
bool LineCarries(std::u16string_view text) {
  // Surrounding spaces would be trimmed when the line is read back, and control characters include
  // tabs and line breaks.
  if (TrimSpaces(text).size() != text.size()) return false;
  for (const char16_t c : text)
    if (c < u' ') return false;
  for (const std::u16string_view word : {kValueTag, kToTag, kTypeTag, kIfTag, kUsingTag, kLineNumberTag})
    if (ContainsNoCase(text, word)) return false;
  for (const std::u16string_view word : {u"DELETEVALUE:", u"DELETEKEY:", u"CREATEKEY:", u"SETKEYVALUE:"})
    if (ContainsNoCase(text, word)) return false;
  return true;
}

}  // namespace

bool WrittenAsExpandString(std::u16string_view text) {
  const size_t first = text.find(u'%');
  // "%PATH%\bin" and "%%" count, but "50%" does not.
  return first != std::u16string_view::npos && text.find(u'%', first + 1) != std::u16string_view::npos;
}

TypedData RestoreTypedData(const Registry::Value& value) {
  // Text is used only when converting it back to bytes reproduces the stored bytes exactly, and
  // the text fits on a line unchanged.
  const bool exactText = (value.type == Registry::kString || value.type == Registry::kExpandString) &&
                         Registry::StoredBytes(value) == value.bytes && LineCarries(value.text);
  switch (value.type) {
    case Registry::kString:
      // Two "%" would make it REG_EXPAND_SZ on the way back.
      if (exactText && !WrittenAsExpandString(value.text)) return {std::u16string(kString), value.text};
      break;
    case Registry::kExpandString:
      if (exactText) return {std::u16string(kExpandString), value.text};
      break;
    case Registry::kDword:
      // A DWORD or QWORD with an unexpected byte count also falls to HEX(n).
      if (value.bytes.size() == 4) return {std::u16string(kDword), Decimal(value.number)};
      break;
    case Registry::kQword:
      if (value.bytes.size() == 8) {
        uint64_t number = 0;
        // The bytes are read little-endian; RestoredValue writes them back low byte first.
        for (int i = 7; i >= 0; --i) number = number << 8 | value.bytes[i];
        return {std::u16string(kQword), FromUtf8(std::to_string(number))};
      }
      break;
    case Registry::kBinary: return {std::u16string(kBinary), HexBytes(value.bytes)};
    case Registry::kMultiString: return {std::u16string(kMultiString), HexBytes(value.bytes)};
  }
  // Every other case becomes "HEX(n)", with n the decimal type number and the stored bytes in
  // hexadecimal, rebuilt as raw bytes by RestoredValue.
  return {std::u16string(kHexOpen) + Decimal(value.type) + u")", HexBytes(value.bytes)};
}

// STRING and DWORD are not handled here, because ValueToWrite takes them first; type names are
// compared ignoring case.
std::optional<Registry::Value> RestoredValue(std::u16string_view type, std::u16string_view data) {
  const auto fromBytes = [](uint32_t registryType, std::optional<std::vector<uint8_t>> bytes) {
    return bytes ? std::optional(Registry::FromStoredBytes(registryType, std::move(*bytes))) : std::nullopt;
  };
  // Any text is accepted and stored through the same byte form that RestoreTypedData compares
  // against.
  if (EqualsNoCase(type, kExpandString))
    return Registry::FromStoredBytes(Registry::kExpandString,
                                     Registry::StoredBytes({Registry::kExpandString, std::u16string(data), 0, {}}));
  if (EqualsNoCase(type, kQword)) {
    const auto number = DecimalDigits(data);
    if (!number) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<uint8_t>(*number >> shift));
    return Registry::FromStoredBytes(Registry::kQword, std::move(bytes));
  }
  if (EqualsNoCase(type, kBinary)) return fromBytes(Registry::kBinary, BytesOfHex(data));
  if (EqualsNoCase(type, kMultiString)) return fromBytes(Registry::kMultiString, BytesOfHex(data));
  // "HEX()", "HEX(-1)" and numbers above UINT32_MAX give nullopt.
  if (StartsWithNoCase(type, kHexOpen) && type.ends_with(u')')) {
    const auto number = DecimalDigits(type.substr(kHexOpen.size(), type.size() - kHexOpen.size() - 1));
    if (!number || *number > UINT32_MAX) return std::nullopt;
    return fromBytes(static_cast<uint32_t>(*number), BytesOfHex(data));
  }
  return std::nullopt;
}

ParsedRegistryLine ParseRegistryLine(std::u16string_view text) {
  const TaggedLine line(text);
  const std::u16string_view trimmed = line.Text();
  ParsedRegistryLine result;

  // Each keyword is looked for once, so one line gives at most four statements. They are listed in
  // this keyword order whatever their place in the line, and a repeat of the same keyword is not
  // seen.
  if (const size_t at = line.Find(u"DELETEVALUE:"); at != std::u16string::npos) {
    // 12 is the length of "DELETEVALUE:"; the value name runs to the end of the line.
    const size_t value = line.Find(kValueTag, at + 12);
    if (value != std::u16string::npos) {
      RegistryStatement s;
      s.kind = StatementKind::DeleteValue;
      s.line = trimmed;
      s.key = line.Between(at + 12, value);
      s.valueName = ValueName(line.Between(value + kValueTag.size()));
      TakePrefixes(s.key, s);
      s.keep = false;  // keeping a deletion means nothing
      result.statements.push_back(std::move(s));
    }
  }
  for (const auto& [keyword, kind] : {std::pair{std::u16string_view(u"DELETEKEY:"), StatementKind::DeleteKey},
                                      std::pair{std::u16string_view(u"CREATEKEY:"), StatementKind::CreateKey}}) {
    const size_t at = line.Find(keyword);
    if (at == std::u16string::npos) continue;
    RegistryStatement s;
    s.kind = kind;
    s.line = trimmed;
    // The key runs to the line's end, so any later keyword on the line ends up inside it.
    s.key = line.Between(at + keyword.size());
    TakePrefixes(s.key, s);
    if (kind == StatementKind::DeleteKey) s.keep = false;
    result.statements.push_back(std::move(s));
  }
  if (const size_t at = line.Find(u"SETKEYVALUE:"); at != std::u16string::npos) {
    if (auto s = ParseSetValue(line, at)) {
      result.statements.push_back(std::move(*s));
    } else {
      result.setValueIncomplete = true;
    }
  }
  return result;
}

std::u16string FormatRegistryStatement(const RegistryStatement& s) {
  std::u16string out;
  switch (s.kind) {
    case StatementKind::DeleteValue: out = u"DELETEVALUE:"; break;
    case StatementKind::DeleteKey: out = u"DELETEKEY:"; break;
    case StatementKind::CreateKey: out = u"CREATEKEY:"; break;
    case StatementKind::SetValue: out = u"SETKEYVALUE:"; break;
  }
  // "[KEEP]" is written only for the kinds where the parser keeps it.
  if (s.keep && (s.kind == StatementKind::CreateKey || s.kind == StatementKind::SetValue)) out += u"[KEEP]";
  if (s.view == ViewPrefix::Bits64) out += u"[64BIT]";
  if (s.view == ViewPrefix::Bits32) out += u"[32BIT]";
  out += s.key;
  if (s.kind == StatementKind::DeleteValue || s.kind == StatementKind::SetValue) out += u"<VALUE>" + s.valueName;
  if (s.kind != StatementKind::SetValue) return out;
  out += u"<TO>" + s.data;
  // The <TYPE> field is left out for STRING, and a line number of 1 is left out below.
  if (s.type != u"STRING") out += u"<TYPE>" + s.type;
  if (s.condition) out += u"<IF>" + *s.condition;
  if (!s.sourceFile.empty()) {
    out += u"<USING>" + s.sourceFile;
    if (s.lineNumber != 1) out += u"<LINENUM>" + Decimal(s.lineNumber);
  }
  return out;
}

HiveKey SplitHive(std::u16string_view key) {
  for (const Hive& hive : kHives) {
    // The name must be followed by a backslash, so "HKEY_USERSX" does not match.
    // "HKEY_CURRENT_USER\Software\A" gives CurrentUser with path "Software\A", and the canonical
    // hive name is returned whatever case was written.
    if (StartsWithNoCase(key, hive.name) && key.size() > hive.name.size() && key[hive.name.size()] == u'\\')
      return {hive.root, std::u16string(hive.name), std::u16string(key.substr(hive.name.size() + 1))};
    if (EqualsNoCase(key, hive.name)) return {hive.root, std::u16string(hive.name), {}};
  }
  // For example, "HKCU\Software" is kept whole as a path under HKEY_LOCAL_MACHINE.
  return {RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", std::u16string(key)};
}

}  // namespace kvo
