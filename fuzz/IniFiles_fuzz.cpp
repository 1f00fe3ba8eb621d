// The INI store on any text (settings files, database columns, CFDI INI
// texts): what it writes reads back as the same store, so a text written
// once is written again unchanged, and a copy writes what its source does;
// a section's view reads what the store reads key by key.
#include <string>

#include "FuzzInput.h"
#include "platform/IniFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inifiles::TMemIniFile first;
  first.SetText(zzz::fuzz::Text(data, size));
  const std::string written = first.GetText();
  inifiles::TMemIniFile again;
  again.SetText(written);
  if (again.GetText() != written) zzz::fuzz::Broken();
  if (inifiles::TMemIniFile(first).GetText() != written) zzz::fuzz::Broken();
  for (const std::string& section : first.ReadSections()) {
    if (!again.SectionExists(section)) zzz::fuzz::Broken();
    const inifiles::TMemIniFile::TSectionView view = first.ReadSectionView(section);
    for (const std::string& key : first.ReadSection(section)) {
      if (again.ReadString(section, key, "(absent 1)") != first.ReadString(section, key, "(absent 2)"))
        zzz::fuzz::Broken();
      if (view.Value(key) != again.ReadView(section, key)) zzz::fuzz::Broken();
    }
  }
  return 0;
}
