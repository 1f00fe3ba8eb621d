// Taddon_karrel_processFiles: the Karrel client's staged journal lines
// (`gl_journals_import_detail`), run by the entity worker when
// [KARREL] ProcessFiles is "on". Each cycle:
//   FillUUID          every waiting line (status_process 60, no UUID_CFDI yet,
//                     an xx_number; at most kMaxLinesPerCycle) gets the UUID,
//                     counterpart RFC, total, currency and rate of the
//                     company's CFDI its xx_number names, then leaves the
//                     queue: 0 looked up (found or not), 9 failed
//   FillNumctaZelkor  the system's own account of every line that lacks one
//                     (NumCta_Zelkor ''), the 9 characters of NumCta from its
//                     10th ("1105-001-000123-45" gives "000123-45")
//   FillPayments      each queued "REGISTRO_PAGOS" request ("Addons"): the
//                     payments of its zipped workbooks (.xls, .xlsx, .xlsm,
//                     first sheet) written into the company's lines of each
//                     invoice number and RFC
//
// How a line names its CFDI, rules tried in order against the line's
// company's `electronic_invoice` rows; a rule finding exactly one row copies
// it (a later rule's copy replaces an earlier one's), none or several write
// nothing:
//   1  "CFD…" series, a blank at the 5th character or later, and a folio up
//      to the first "-" after it (or 15 characters): a CFDI 3.2 income or
//      credit note of that series and folio
//   2  the letters and signs as the series, the digits as the folio, sent or
//      received by the line's counterpart (xx_taxpayer_id)
//   3  32 characters (blanks and controls around aside): a UUID without its
//      hyphens
//   4  only when 1 to 3 linked nothing, 28 characters or more and a
//      counterpart: a partial UUID cut in six parts, looked up among the
//      counterpart's CFDI; the one row sharing the most parts (at least two)
//      links, xx_vinculo telling how many ("3 partes"); a tie links nothing
// A folio that is no whole number finds nothing (the stored Number is one).
//
// A payment names its lines by "Numero_Factura" and "RFC": the lines whose
// xx_taxpayer_id is the RFC and whose xx_number is the number, or the number
// followed by a character that is neither letter nor digit ("A123" finds
// "A123" and "A123-1", never "A1234"). Every line found takes the record's
// currency, amounts, cheque or document, payment type, bank account, advance,
// cancellation and, when given, its dates. A request is one unit of work:
// its lines and its outcome (70 "OK", or 9 and why) land together, and any
// failure (an archive without workbooks or past the road's limits, a
// workbook or sheet that does not read, a missing column, an amount or date
// that does not read, a failed statement) applies nothing of it.
//
// A line's look-up is one unit of work: on any failure it is undone and the
// line marked 9 alone, named in the event log. A lost link ends the run.
//
// Thread safety: one object per run, on the entity worker's thread; the
// static rules are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

// A series and a folio a line's reference names.
struct TKarrelSeriesFolio {
  std::string series;
  int64_t folio = 0;
};

// The look-up keys of one xx_number (see the rules above).
struct TKarrelKeys {
  std::optional<TKarrelSeriesFolio> cfd32;        // rule 1
  std::optional<TKarrelSeriesFolio> serialFolio;  // rule 2
  std::string uuid;                               // rule 3, "" when it does not apply
  std::vector<std::string> parts;                 // rule 4: six parts (some may be ""), none when it does not apply
};

class Taddon_karrel_processFiles {
 public:
  // At most this many waiting lines are looked up per cycle.
  static constexpr int kMaxLinesPerCycle = 5000;

  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The waiting lines, the accounts, then the payment requests; answers
  // "OK" or the failed requests' answers, each after a "|". A lost link, or a
  // failed read of a queue or mark of a line, raises (the lines and requests
  // stay queued).
  std::string Execute_Bulk();

  // Looks up line `vid` and marks it (see above); answers "OK", "Error: No
  // recs" when it is gone, or the failure that undid its look-up.
  std::string FillUUID(const std::string& vid);

  // Derives NumCta_Zelkor where it is ''; answers "" or "Error: No se puede
  // asignar cuenta Zelkor id:" and the Id of the line that failed (the
  // lines before it keep their account).
  std::string FillNumctaZelkor();

  // Works payment request `vid` (see above) and answers its answer; "Error:
  // No recs" when it is gone or no longer queued.
  std::string FillPayments(const std::string& vid);

  // --- the rules (pure)
  static TKarrelKeys KeysOf(std::string_view xx_number);
  // A CFDI's score against a partial UUID's parts: 1, plus one for each of
  // parts 2 to 6 that is not empty and is found in `uuid` with its hyphens
  // removed, in lower case.
  static int PartialScore(const std::vector<std::string>& parts, std::string_view uuid);
  // The system's account read from the outside one.
  static std::string AccountOf(std::string_view numcta);
  // Whether a line's xx_number, found by a payment's invoice number as its
  // beginning, is that invoice's: the number alone or followed by a
  // character that is neither letter nor digit.
  static bool NamesInvoice(std::string_view xx_number, std::string_view invoice);

 private:
  // The rules applied to one line read under its lock, inside its work.
  void LinkLine(const std::string& id, const std::string& company, const std::string& xx_number,
                const std::string& taxpayer);

  // The payments of a locked request's workbooks; its answer.
  std::string ApplyPayments(const std::string& vid, const std::string& company);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
