// The ZRT routing rules on one file name and the add-on's settings (texts
// cut at NULs: the name, the five companies, the XML-only receiver and the
// CreateFolderTaxId text): a file either stays or goes to one company's
// drop folder or one result sub-folder, each a single safe folder name
// under the inbox tree, and under its own safe name.
#include <string>

#include "FuzzInput.h"
#include "addons/zrt/addon_zrt_processCFDIs.h"
#include "core/KVX.Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto t = zzz::fuzz::Texts(data, size, 8);
  kvx::addons::TZrtSettings settings;
  for (size_t i = 0; i < settings.companies.size(); ++i) settings.companies[i] = std::string(t[1 + i]);
  settings.xmlOnlyTaxId = std::string(t[6]);
  settings.folderTaxIds = kvx::addons::ZrtFolderTaxIds(t[7]);
  for (const std::string& id : settings.folderTaxIds)
    if (id.empty() || id.find('|') != std::string::npos) zzz::fuzz::Broken();

  const std::string_view name = t[0];
  const auto company = kvx::addons::ZrtCompanyFor(settings, name);
  if (company) {
    if (!kvx::IsSafeFileName(*company) || *company == kvx::addons::kZrtSharedCompany) zzz::fuzz::Broken();
    if (!kvx::IsSafeFileName(name) || name.size() > kvx::addons::kMaxZrtNameBytes) zzz::fuzz::Broken();
    bool configured = false;
    for (const std::string& c : settings.companies) configured = configured || c == *company;
    if (!configured) zzz::fuzz::Broken();
  }
  const auto folder = kvx::addons::ZrtResultFolderFor(settings, name);
  if (folder && (!kvx::IsSafeFileName(*folder) || !kvx::IsSafeFileName(name))) zzz::fuzz::Broken();
  return 0;
}
