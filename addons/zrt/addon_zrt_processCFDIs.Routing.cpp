/*
 * Turns settings and a file name into a destination, working on text alone. ZrtFolderTaxIds
 * supplies the id list that ZrtResultFolderFor later searches, while ZrtCompanyFor reads a fixed
 * position in the name; a nullopt tells the caller to leave the file alone.
 */
#include "addons/zrt/addon_zrt_processCFDIs.h"

#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"

namespace kvx::addons {

namespace {
constexpr std::string_view kAllFolder = "ALL";
}  // namespace

std::vector<std::string> ZrtFolderTaxIds(std::string_view text) {
  std::vector<std::string> ids;
  for (size_t bar = text.find('|'); bar != std::string_view::npos; bar = text.find('|')) {
    // An empty id would be found in every name, so "A||B|" yields just A and B.
    if (bar > 0) ids.emplace_back(text.substr(0, bar));
    text.remove_prefix(bar + 1);
  }
  return ids;
}

std::optional<std::string> ZrtCompanyFor(const TZrtSettings& settings, std::string_view name) {
  if (name.size() > kMaxZrtNameBytes || name.size() < 9 || !IsSafeFileName(name)) return std::nullopt;
  const std::string_view code = name.substr(7, 2);
  for (size_t i = 0; i < TZrtSettings::kCodes.size(); ++i) {
    if (code != TZrtSettings::kCodes[i]) continue;
    const std::string& company = settings.companies[i];
    if (company.empty() || company == kZrtSharedCompany || !IsSafeFileName(company)) return std::nullopt;
    return company;
  }
  return std::nullopt;
}

std::optional<std::string> ZrtResultFolderFor(const TZrtSettings& settings, std::string_view name) {
  if (name.size() > kMaxZrtNameBytes || !IsSafeFileName(name)) return std::nullopt;
  for (const std::string& id : settings.folderTaxIds) {
    if (!IsSafeFileName(id) || id == kAllFolder || name.find(id) == std::string_view::npos) continue;
    // Returning here, not continuing, keeps the file from falling through to a later id or to
    // "ALL".
    if (id == settings.xmlOnlyTaxId && UpperAZ(name).find(".XML") == std::string::npos) return std::nullopt;
    return id;
  }
  return std::string(kAllFolder);
}

}  // namespace kvx::addons
