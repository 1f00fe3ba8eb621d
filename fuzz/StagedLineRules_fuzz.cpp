// How the outside ledgers' staged lines are read: a line's document
// reference into its look-up keys (a CFDI 3.2 series, a series and folio, a
// UUID, six parts of a partial UUID), a payment's invoice number against a
// reference, a reference text into its link UUID, an account into the
// system's. Input: the texts cut at NUL bytes.
#include "FuzzInput.h"
#include "addons/addon_karrel_processFiles.h"
#include "addons/addon_quenlo_processFiles.h"

using kvx::addons::Taddon_karrel_processFiles;
using kvx::addons::Taddon_quenlo_processFiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> t = zzz::fuzz::Texts(data, size, 3);
  const kvx::addons::TKarrelKeys keys = Taddon_karrel_processFiles::KeysOf(t[0]);
  if (keys.cfd32 && (!t[0].starts_with(keys.cfd32->series) || !keys.cfd32->series.starts_with("CFD") ||
                     keys.cfd32->folio < 0))
    zzz::fuzz::Broken();
  if (keys.serialFolio && keys.serialFolio->folio < 0) zzz::fuzz::Broken();
  if (!keys.uuid.empty() && keys.uuid.size() != 36) zzz::fuzz::Broken();
  if (!keys.parts.empty()) {
    if (keys.parts.size() != 6) zzz::fuzz::Broken();
    for (const std::string& part : keys.parts)
      if (part.size() > t[0].size() / 6) zzz::fuzz::Broken();
  }
  const int score = Taddon_karrel_processFiles::PartialScore(keys.parts, t[1]);
  if (score < 1 || score > 6) zzz::fuzz::Broken();
  const std::string account = Taddon_karrel_processFiles::AccountOf(t[1]);
  if (account.size() > t[1].size() || (!account.empty() && t[1].find(account) == std::string_view::npos))
    zzz::fuzz::Broken();
  if (!t[0].empty() && !Taddon_karrel_processFiles::NamesInvoice(t[0], t[0])) zzz::fuzz::Broken();
  Taddon_karrel_processFiles::NamesInvoice(t[0], t[1]);
  if (const std::optional<std::string> link = Taddon_quenlo_processFiles::LinkUuidOf(t[2]);
      link && link->size() > t[2].size())
    zzz::fuzz::Broken();
  return 0;
}
