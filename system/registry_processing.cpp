/*
 * Carries out a parsed REGISTRY section against the registry held by RegistryRun, which also
 * supplies the log writer, the view defaults and the list that collects undo statements.
 * ReadRegistrySection sorts parsed statements into four per-kind lists, and ProcessRegistry runs
 * the lists in a fixed order. Each Process function resolves a statement's hive, path and view,
 * logs it and makes the change. Only when the change succeeds does it append the formatted
 * statement that reverses it to uninstallRegistryList. Old values are read before they are deleted
 * or overwritten, so the undo statement can carry their type and data.
 */
#include "system/registry_processing.h"

#include <cmath>

#include "definition/value_forms.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr std::u16string_view kSuccess = u" - Success";
constexpr std::u16string_view kKept =
    u" - Success - Note: This item was specified by the install creator to NOT be removed during uninstall.";

std::u16string Failed(int32_t error) { return u" - Failed (Error #" + Decimal(error) + u")"; }

// A statement resolved once: the view used for the registry calls, the prefix written into its
// undo statements, and the split hive and path.
struct Target {
  RegistryView view;
  ViewPrefix prefix;
  HiveKey hive;
};

Target Resolve(const RegistryRun& run, const RegistryStatement& s) {
  const RegistryView view = StatementView(run, s);
  // Every undo statement carries an explicit prefix matching the view actually used, so it runs in
  // the same view whatever default the uninstall run has. The Default view is recorded as [32BIT],
  // which StatementView maps back to Default.
  return {view, view == RegistryView::Bits64 ? ViewPrefix::Bits64 : ViewPrefix::Bits32, SplitHive(s.key)};
}

std::u16string_view ViewText(const Target& t) {
  return t.prefix == ViewPrefix::Bits64 ? u" [64-bit registry]" : u" [32-bit registry]";
}

std::u16string HiveAndKey(const Target& t) { return t.hive.hiveName + u"\\" + t.hive.path; }

// Undo statements are only appended, one per successful change, in the order the changes were
// made.
void Restore(RegistryRun& run, RegistryStatement restore) { run.uninstallRegistryList.push_back(FormatRegistryStatement(restore)); }

// The statement that puts the value back with its type and data.
RegistryStatement RestoreValue(const Target& t, std::u16string_view valueName, const Registry::Value& old) {
  RegistryStatement restore;
  restore.kind = StatementKind::SetValue;
  restore.view = t.prefix;
  restore.key = HiveAndKey(t);
  restore.valueName = valueName;
  TypedData typed = RestoreTypedData(old);
  restore.type = std::move(typed.type);
  restore.data = std::move(typed.data);
  return restore;
}

bool ConditionMet(const RegistryRun& run, const RegistryStatement& s, bool exists, const Registry::Value& current) {
  std::u16string condition = *s.condition;
  // The tag is 13 characters long and matched ignoring case. The next search starts after the
  // inserted folder, so a folder whose own text contains the tag is not replaced again.
  if (run.upgradeFolder) {
    for (size_t at = FindNoCase(condition, u"<UPGRADEPATH>"); at != std::u16string::npos;
         at = FindNoCase(condition, u"<UPGRADEPATH>", at + run.upgradeFolder->size()))
      condition.replace(at, 13, *run.upgradeFolder);
  }
  if (EqualsNoCase(condition, u"<NOTEXIST>")) return !exists;
  if (EqualsNoCase(condition, u"<EXIST>")) return exists;
  // Apart from the two existence tests, a missing value never meets a condition.
  if (!exists) return false;
  // A number is the number, not its digits: 1 does not match 10.
  if (current.type == Registry::kDword) return LeadingNumber(condition) == static_cast<double>(current.number);
  // Case counts only when an upgrade folder is known and the condition does not contain it. For
  // example, with folder "C:\App", the condition "c:\app\x" is matched ignoring case, while
  // "Local" is matched exactly.
  const bool ignoreCase = !run.upgradeFolder || ContainsNoCase(condition, *run.upgradeFolder);
  return ignoreCase ? ContainsNoCase(current.text, condition) : current.text.find(condition) != std::u16string::npos;
}

// STRING (REG_EXPAND_SZ when the text holds two "%") and DWORD; the restore
// types only when the run accepts them. nullopt: nothing is written.
std::optional<Registry::Value> ValueToWrite(const RegistryRun& run, std::u16string_view type, const std::u16string& data) {
  if (type == u"DWORD") {
    const auto number = DwordData(data);
    // Data outside DwordData's range writes nothing, and the caller logs error -1.
    if (!number) return std::nullopt;
    return Registry::Value{Registry::kDword, {}, *number, {}};
  }
  if (type == u"STRING") {
    return Registry::Value{WrittenAsExpandString(data) ? Registry::kExpandString : Registry::kString, data, 0, {}};
  }
  // Any other type name, including an unknown one, gives nullopt here.
  return run.acceptRestoreTypes ? RestoredValue(type, data) : std::nullopt;
}

}  // namespace

// For example, with processAs64Bit false, "[64BIT]" gives Bits64 on a 64-bit system but leaves the
// default on a 32-bit one, while "[32BIT]" always gives Default.
RegistryView StatementView(const RegistryRun& run, const RegistryStatement& s) {
  bool as64 = run.processAs64Bit;
  if (s.view == ViewPrefix::Bits64 && run.is64BitOs) as64 = true;
  if (s.view == ViewPrefix::Bits32) as64 = false;
  return as64 ? RegistryView::Bits64 : RegistryView::Default;
}

RegistrySection ReadRegistrySection(const std::vector<std::u16string_view>& lines) {
  RegistrySection section;
  int kept = 0;
  for (const auto line : lines) {
    ParsedRegistryLine parsed = ParseRegistryLine(line);
    if (parsed.setValueIncomplete) ++section.incompleteSetValues;
    for (RegistryStatement& s : parsed.statements) {
      // "[KEEP]" survives only on the first 50 CREATEKEY: or SETKEYVALUE: statements that carry
      // it, counted across all lines. From the 51st on it is cleared, so that change gets an undo
      // statement.
      if (s.keep && (s.kind == StatementKind::CreateKey || s.kind == StatementKind::SetValue)) {
        if (kept < kMaxKeptStatements) ++kept;
        else s.keep = false;
      }
      // Set by a statement of any kind, deletions included.
      if (SplitHive(s.key).root == RegistryRoot::ClassesRoot) section.classesRootUsed = true;
      switch (s.kind) {
        case StatementKind::DeleteValue: section.deleteValues.push_back(std::move(s)); break;
        case StatementKind::DeleteKey: section.deleteKeys.push_back(std::move(s)); break;
        case StatementKind::CreateKey: section.createKeys.push_back(std::move(s)); break;
        case StatementKind::SetValue: section.setValues.push_back(std::move(s)); break;
      }
    }
  }
  return section;
}

std::vector<std::u16string> ReadUninstallRegistrySection(const std::vector<std::u16string_view>& lines) {
  std::vector<std::u16string> list;
  for (const auto line : lines) {
    const std::u16string_view trimmed = TrimSpaces(line);
    // Each keyword is searched once per line and contributes the text from its first occurrence to
    // the line's end. An entry whose keyword comes earlier in the line therefore also holds the
    // later keyword's text.
    for (const std::u16string_view keyword : {u"DELETEKEY:", u"SETKEYVALUE:", u"DELETEVALUE:", u"CREATEKEY:"})
      if (const size_t at = FindNoCase(trimmed, keyword); at != std::u16string_view::npos)
        list.emplace_back(trimmed.substr(at));
  }
  return list;
}

std::optional<uint32_t> DwordData(std::u16string_view text) {
  const std::u16string_view trimmed = TrimSpaces(text);
  double number = 0;
  // Reading stops at the first non-hexadecimal character, so "&H1FZ" gives 31 and a bare "&H"
  // gives 0.
  if (StartsWithNoCase(trimmed, u"&H")) {
    for (const char16_t c : trimmed.substr(2)) {
      const int digit = c >= u'0' && c <= u'9' ? c - u'0' : (UpperChar(c) >= u'A' && UpperChar(c) <= u'F') ? UpperChar(c) - u'A' + 10 : -1;
      if (digit < 0) break;
      number = number * 16 + digit;
    }
  } else {
    number = std::nearbyint(LeadingNumber(trimmed));
  }
  // Negative values down to -2147483648 wrap through int64_t, so "-1" becomes 4294967295. A larger
  // value or a NaN gives nullopt.
  if (!(number >= -2147483648.0 && number <= 4294967295.0)) return std::nullopt;
  return static_cast<uint32_t>(static_cast<int64_t>(number));
}

void ProcessDeleteValues(RegistryRun& run, const std::vector<RegistryStatement>& statements) {
  for (const RegistryStatement& s : statements) {
    const Target t = Resolve(run, s);
    run.writeStep(u" - DELETEVALUE:" + s.key + u"<VALUE>" + s.valueName + std::u16string(ViewText(t)));
    Registry::Value old;
    // The value is read before the delete so its undo can recreate it; a failed delete leaves no
    // undo.
    const bool readable = run.registry.ReadValue(t.hive.root, t.hive.path, s.valueName, t.view, old) == 0;
    const int32_t error = run.registry.DeleteValue(t.hive.root, t.hive.path, s.valueName, t.view);
    if (error != 0) {
      run.writeStep(Failed(error));
      continue;
    }
    run.writeStep(kSuccess);
    // What could not be read comes back empty.
    if (!readable) old = Registry::Value{Registry::kString, {}, 0, {0, 0}};
    Restore(run, RestoreValue(t, s.valueName, old));
  }
}

void ProcessDeleteKeys(RegistryRun& run, const std::vector<RegistryStatement>& statements) {
  for (const RegistryStatement& s : statements) {
    const Target t = Resolve(run, s);
    run.writeStep(u" - DELETEKEY:" + s.key + std::u16string(ViewText(t)));
    // The key's values go with it: they are put back after the key.
    std::vector<Registry::NamedValue> values;
    // The result is not checked; only values of the key itself are collected for the undo.
    run.registry.ReadValues(t.hive.root, t.hive.path, t.view, values);
    const int32_t error = run.registry.DeleteKey(t.hive.root, t.hive.path, t.view);
    if (error != 0) {
      run.writeStep(Failed(error));
      continue;
    }
    run.writeStep(kSuccess);
    RegistryStatement restore;
    restore.kind = StatementKind::CreateKey;
    restore.view = t.prefix;
    restore.key = s.key;
    Restore(run, restore);
    for (const auto& [name, value] : values) Restore(run, RestoreValue(t, name, value));
  }
}

void ProcessCreateKeys(RegistryRun& run, const std::vector<RegistryStatement>& statements) {
  for (const RegistryStatement& s : statements) {
    const Target t = Resolve(run, s);
    run.writeStep(u" - CREATEKEY:" + s.key + std::u16string(ViewText(t)));
    const std::u16string path(WithoutTrailingBackslash(t.hive.path));
    std::vector<std::u16string> missing;
    // Visits every level from the top: "Software\A\B" checks "Software", "Software\A" and
    // "Software\A\B". Once one level is missing, each deeper level is counted missing without
    // asking the registry.
    for (size_t slash = path.find(u'\\');; slash = path.find(u'\\', slash + 1)) {
      const std::u16string level = path.substr(0, slash);
      if (!missing.empty() || !run.registry.KeyExists(t.hive.root, level, t.view)) missing.push_back(level);
      if (slash == std::u16string::npos) break;
    }
    // A key that already exists in full gets no undo, so uninstall never removes a key that was
    // there before.
    if (missing.empty()) {
      run.writeStep(u" - Failed (key already exists)");
      continue;
    }
    const int32_t error = run.registry.CreateKeyPath(t.hive.root, path, t.view);
    if (error != 0) {
      run.writeStep(Failed(error));
      continue;
    }
    if (s.keep) {
      run.writeStep(kKept);
      continue;
    }
    run.writeStep(kSuccess);
    // With only "Software" present, the undo list gets DELETEKEY: for "Software\A" and then for
    // "Software\A\B", shallowest first.
    for (const auto& level : missing) {
      RegistryStatement restore;
      restore.kind = StatementKind::DeleteKey;
      restore.view = t.prefix;
      restore.key = t.hive.hiveName + u"\\" + level;
      Restore(run, restore);
    }
  }
}

void ProcessSetValues(RegistryRun& run, const std::vector<RegistryStatement>& statements) {
  for (const RegistryStatement& s : statements) {
    const Target t = Resolve(run, s);
    run.writeStep(u" - " + s.line + std::u16string(ViewText(t)));
    std::u16string data = s.data;
    // A readable <USING> file line replaces the statement's own data.
    if (!s.sourceFile.empty() && run.readSourceLine)
      if (auto line = run.readSourceLine(s.sourceFile, s.lineNumber)) data = std::move(*line);
    const std::optional<Registry::Value> value = ValueToWrite(run, s.type, data);
    if (!value) {
      run.writeStep(Failed(-1));
      continue;
    }

    Registry::Value current;
    const bool exists = run.registry.ReadValue(t.hive.root, t.hive.path, s.valueName, t.view, current) == 0;
    if (s.condition && !ConditionMet(run, s, exists, current)) {
      run.writeStep(Failed(-1));
      continue;
    }
    // STRING and DWORD use the typed write. Restore types are written as their raw stored bytes
    // under their type number.
    const bool definitionType = s.type == u"STRING" || s.type == u"DWORD";
    const int32_t error =
        definitionType ? run.registry.WriteValue(t.hive.root, t.hive.path, s.valueName, *value, t.view)
                       : run.registry.WriteRawValue(t.hive.root, t.hive.path, s.valueName, value->type, value->bytes, t.view);
    if (error != 0) {
      run.writeStep(Failed(error));
      continue;
    }
    // An overwritten value is restored even with "[KEEP]"; the tag only spares a value that this
    // run created.
    if (exists) {
      run.writeStep(kSuccess);
      Restore(run, RestoreValue(t, s.valueName, current));
    } else if (s.keep) {
      run.writeStep(kKept);
    } else {
      run.writeStep(kSuccess);
      RegistryStatement restore;
      restore.kind = StatementKind::DeleteValue;
      restore.view = t.prefix;
      restore.key = HiveAndKey(t);
      restore.valueName = s.valueName;
      Restore(run, restore);
    }
  }
}

void ProcessRegistry(RegistryRun& run, const RegistrySection& section) {
  run.writeStep(u" - BEGIN Processing Registry");
  run.writeStep(run.processAs64Bit ? u" - Processing Registry as 64-Bit" : u" - Processing Registry as 32-Bit");
  const struct {
    std::u16string_view name;
    void (*process)(RegistryRun&, const std::vector<RegistryStatement>&);
    const std::vector<RegistryStatement>& statements;
  } steps[] = {
      {u"DeleteValue", ProcessDeleteValues, section.deleteValues},
      {u"DeleteKey", ProcessDeleteKeys, section.deleteKeys},
      {u"CreateKey", ProcessCreateKeys, section.createKeys},
      {u"SetKeyValue", ProcessSetValues, section.setValues},
  };
  for (const auto& step : steps) {
    run.writeStep(u" - BEGIN Processing Registry " + std::u16string(step.name) + u" Statements");
    step.process(run, step.statements);
    run.writeStep(u" - END Processing Registry " + std::u16string(step.name) + u" Statements");
  }
  run.writeStep(u" - END Processing Registry");
}

}  // namespace kvo
