// How the outside ledgers' staged lines are read: a line's document
// reference into its look-up keys (a CFDI 3.2 series, a series and folio, a
// UUID, six parts of a partial UUID), a payment's invoice number against a
// reference, a reference text into its link UUID, an account into the
// system's; a general-ledger report's account, "gl period", "debit", "gl
// date" and "je id" cells into their values. Input: the texts cut at NUL
// bytes.
#include "FuzzInput.h"
#include "addons/brisko/addon_brisko_processFiles.h"
#include "addons/karrel/addon_karrel_processFiles.h"
#include "addons/quenlo/addon_quenlo_processFiles.h"
#include "core/KVX.Text.h"

using kvx::addons::Taddon_brisko_processFiles;
using kvx::addons::Taddon_karrel_processFiles;
using kvx::addons::Taddon_quenlo_processFiles;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> t = zzz::fuzz::Texts(data, size, 4);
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
  const std::string_view cell = t[3];
  const std::string report_account = Taddon_brisko_processFiles::AccountCell(cell);
  if (report_account.size() > cell.size() || cell.find(report_account) == std::string_view::npos)
    zzz::fuzz::Broken();
  const kvx::addons::TBriskoPeriod period = Taddon_brisko_processFiles::PeriodCell(cell);
  // The month is a month's number or the (lower-cased) start of the text.
  if (!period.year.starts_with("20") || period.year.size() > 4 ||
      (period.month.size() != 2 && !kvx::LowerAZ(kvx::TrimControls(cell)).starts_with(period.month)))
    zzz::fuzz::Broken();
  if (const std::optional<kvx::Currency> amount = Taddon_brisko_processFiles::AmountCell(cell);
      amount && Taddon_brisko_processFiles::AmountCell(amount->ToString()) != amount)
    zzz::fuzz::Broken();
  Taddon_brisko_processFiles::DateCell(cell);
  Taddon_brisko_processFiles::JournalCell(cell);
  return 0;
}
