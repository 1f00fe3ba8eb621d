// The INI store on any text (settings files, database columns, CFDI INI
// texts): what it writes reads back as the same store, so a text written
// once is written again unchanged; numbered sections read in one walk are
// those found by their names.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "platform/IniFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inifiles::TMemIniFile first;
  first.SetText(zzz::fuzz::Text(data, size));
  const std::string written = first.GetText();
  inifiles::TMemIniFile again;
  again.SetText(written);
  if (again.GetText() != written) zzz::fuzz::Broken();
  for (const std::string& section : first.ReadSections()) {
    if (!again.SectionExists(section)) zzz::fuzz::Broken();
    for (const std::string& key : first.ReadSection(section))
      if (again.ReadString(section, key, "(absent 1)") != first.ReadString(section, key, "(absent 2)"))
        zzz::fuzz::Broken();
  }
  std::vector<inifiles::TMemIniFile::TSectionView> numbered(24);
  size_t asked = 0;
  for (const std::string& section : first.ReadSections()) {
    if (++asked > 40) break;
    const std::string prefix = section.substr(0, section.find_last_not_of("0123456789") + 1);
    first.ReadNumberedSections(prefix, numbered);
    for (size_t n = 0; n < numbered.size(); ++n) {
      const std::string name = prefix + std::to_string(n);
      if (numbered[n].Exists() != first.SectionExists(name)) zzz::fuzz::Broken();
      for (const std::string& key : first.ReadSection(name))
        if (numbered[n].Value(key) != first.ReadView(name, key)) zzz::fuzz::Broken();
    }
  }
  return 0;
}
