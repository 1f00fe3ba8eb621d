// Reading settings from INI files and INI texts, and moving INI texts in and
// out of the in-memory INI store (platform/IniFiles.h states the reading
// rules: case-insensitive names, later key wins, CR LF written).
//
// Nothing is cached: every call reads its file or text anew.
//
// Thread safety: pure functions over their arguments; a store passed in must
// not be used by another thread during the call.
#pragma once

#include <string>
#include <string_view>

#include "platform/IniFiles.h"

namespace kvx {

// The file's text decoded by the rule of every settings file
// (kvx::DecodeTextFileBytes: byte-order marks, UTF-16, UTF-8, else
// Windows-1252), its lines joined with CR LF and a CR LF after the last. ""
// when the file does not exist. A file that exists but cannot be read raises
// std::system_error naming it (platform::ReadWholeFile).
std::string LoadFileAsUTF8Text(const std::string& file_name);

// The key's value in the INI text; `default_value` when the section or key is
// absent, "" when the key is present with an empty value. An empty INI text
// answers "" (not the default).
std::string ReadIniTextValue(std::string_view ini_text, std::string_view section,
                             std::string_view key, std::string_view default_value);

// ReadIniTextValue of LoadFileAsUTF8Text(file_name). A missing file (or an
// empty one) answers "", not the default; an unreadable one raises as
// LoadFileAsUTF8Text does.
std::string ReadIniValue(const std::string& file_name, std::string_view section,
                         std::string_view key, std::string_view default_value);

// Replaces the store's whole content by the text ("" empties it).
void IniSetText(inifiles::TMemIniFile& store, std::string_view ini_text);

// The store's content as INI text: "[name]", "key=value" lines, an empty line
// after each section, every line ending in CR LF; "" for an empty store.
std::string IniGetText(const inifiles::TMemIniFile& store);

// The section's "key=value" lines, each followed by CR LF; "" when the
// section is absent or holds no key.
std::string IniReadSectionValues(const inifiles::TMemIniFile& store, std::string_view section);

// Every line of the section in the INI text as it stands, each followed by
// CR LF: sections, names and comments are found as the store finds them
// (a second header of the name continues it), but a repeated key and a line
// without "=" are kept, for a section that holds an INI text of its own. ""
// when the section is absent or empty.
std::string IniTextSectionLines(std::string_view ini_text, std::string_view section);

}  // namespace kvx
