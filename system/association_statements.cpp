/*
 * Turns each file association into registry statements appended to a RegistrySection. For every
 * extension that is not refused, it writes a key for the extension whose default value names a
 * "file<ext>" type, and then that type's open command and DefaultIcon keys. A refused extension is
 * only reported through writeStep. Statements go into the section's createKeys and setValues lists
 * in pairs, each key created before its value is set.
 */
#include "system/association_statements.h"

#include "platform/text.h"

namespace kvo {

namespace {

RegistryStatement CreateKey(std::u16string key) {
  RegistryStatement s;
  s.kind = StatementKind::CreateKey;
  s.key = std::move(key);
  s.line = u"CREATEKEY:" + s.key;
  return s;
}

// Writes data as the key's default value; the line joins key and data with the <VALUE><TO>
// markers.
RegistryStatement SetDefaultValue(std::u16string key, std::u16string data) {
  RegistryStatement s;
  s.kind = StatementKind::SetValue;
  s.key = std::move(key);
  s.data = std::move(data);
  s.line = s.key + u"<VALUE><TO>" + s.data;
  return s;
}

// Matching is by substring on the upper-cased text, so "EXE" also refuses ".exex" or ".xexe", and
// the <DISABLEDBYUSER> marker anywhere in the extension refuses it.
bool Refused(std::u16string_view extension) {
  const std::u16string upper = ToUpper(extension);
  for (const std::u16string_view word : {u"<DISABLEDBYUSER>", u"EXE", u"DLL", u"COM", u"CHM"})
    if (upper.find(word) != std::u16string::npos) return true;
  return false;
}

// Unquoted, a program path with a space would be read by the shell as a
// shorter program and its arguments.
std::u16string OpenCommand(const std::u16string& program) {
  // A program that already places %1 itself is taken as a complete command and left as it is.
  if (program.find(u"%1") != std::u16string::npos) return program;
  // e.g. C:\Program Files\app.exe becomes "C:\Program Files\app.exe" "%1"; a path that starts with
  // a quote is taken as already quoted.
  const std::u16string quoted = program.starts_with(u'"') ? program : u"\"" + program + u"\"";
  return quoted + u" \"%1\"";
}

}  // namespace

void AddAssociationStatements(const std::vector<FileAssociation>& associations, bool isAdmin,
                              RegistrySection& section, const std::function<void(std::u16string_view)>& writeStep) {
  const std::u16string root = isAdmin ? u"HKEY_CLASSES_ROOT\\" : u"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\";
  for (const FileAssociation& a : associations) {
    if (Refused(a.Extension)) {
      writeStep(u" - File Association disabled for filetype: " + a.Extension);
      continue;
    }
    // For ".txt" the dot is at 0 and the type is "filetxt"; with no dot, find gives npos and npos
    // + 1 wraps to 0, so "txt" also gives "filetxt".
    const size_t dot = a.Extension.find(u'.');
    const std::u16string type = u"file" + a.Extension.substr(dot + 1);
    const std::u16string command = OpenCommand(a.Program);
    section.createKeys.push_back(CreateKey(root + a.Extension));
    section.setValues.push_back(SetDefaultValue(root + a.Extension, type));
    section.createKeys.push_back(CreateKey(root + type + u"\\shell\\open\\command"));
    section.setValues.push_back(SetDefaultValue(root + type + u"\\shell\\open\\command", command));
    section.createKeys.push_back(CreateKey(root + type + u"\\DefaultIcon"));
    section.setValues.push_back(SetDefaultValue(root + type + u"\\DefaultIcon", a.IconFile));
  }
}

}  // namespace kvo
