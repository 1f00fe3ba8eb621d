#include "base/KVX.Ini.h"

#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Files.h"

namespace kvx {

std::string LoadFileAsUTF8Text(const std::string& file_name) {
  std::optional<std::string> bytes = platform::ReadWholeFile(file_name);
  if (!bytes) return {};
  return NormalizeCrLf(DecodeTextFileBytes(*bytes));
}

std::string ReadIniTextValue(std::string_view ini_text, std::string_view section,
                             std::string_view key, std::string_view default_value) {
  if (ini_text.empty()) return {};
  inifiles::TMemIniFile store;
  store.SetText(ini_text);
  return store.ReadString(section, key, default_value);
}

std::string ReadIniValue(const std::string& file_name, std::string_view section,
                         std::string_view key, std::string_view default_value) {
  return ReadIniTextValue(LoadFileAsUTF8Text(file_name), section, key, default_value);
}

void IniSetText(inifiles::TMemIniFile& store, std::string_view ini_text) { store.SetText(ini_text); }

std::string IniGetText(const inifiles::TMemIniFile& store) { return store.GetText(); }

std::string IniReadSectionValues(const inifiles::TMemIniFile& store, std::string_view section) {
  return LinesCrLf(store.ReadSectionValues(section));
}

}  // namespace kvx
