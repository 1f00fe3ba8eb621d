// The Halvorin client's received CFDI linked to the staged journal of its
// company that booked it: the vendor's reference, amount and year, then the
// client's "RE" reference rows.
#include <optional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

constexpr char kReference[] = "Taddon_halvorin_processFiles CFDI_Recibidos_LinkToGlJournalsImport";

// A reference's digits read as one whole number and written back (leading
// zeros go); "" when it has no digits or they overflow, so that such a
// reference searches nothing rather than "0" or every reference.
std::string Normalised(std::string_view reference) {
  std::string digits;
  for (char c : reference)
    if (c >= '0' && c <= '9') digits += c;
  const std::optional<int64_t> n = ParseWholeNumber<int64_t>(digits);
  return n ? std::to_string(*n) : std::string();
}

struct TJournal {
  std::string number, date;
};

std::optional<TJournal> FirstJournal(const process::TStatements& db, const std::string& sql) {
  dac::TUniQuery q;
  db.Select(q, sql);
  if (q.IsEmpty()) return std::nullopt;
  q.First();
  return TJournal{process::fields::Text(q, "NumUnidenPol"), process::fields::Text(q, "Fecha_Poliza")};
}

}  // namespace

std::string Taddon_halvorin_processFiles::CFDI_Recibidos_LinkToGlJournalsImport(const std::string& vid,
                                                                               const std::string&) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  // The CFDI once per contact of its company with the sender's tax id (in
  // the contacts' order), or once without one: its vendor codes.
  dac::TUniQuery cfdi;
  db.Select(cfdi, "SELECT EI.[Company], EI.[DateTime], DATE(EI.[DateTime]) AS [Day], YEAR(EI.[DateTime]) AS [Year], "
                  "EI.[Serie], EI.[Folio], EI.[Number], EI.[UUID], EI.[Sender_TaxId], EI.[Receptor_TaxId], "
                  "EI.[Total_Amount], CLE.[Id] AS [Vendor] FROM *database*.[electronic_invoice] EI LEFT JOIN "
                  "*database*.[contacts_legal_entities] CLE ON CLE.[Company]=COALESCE(EI.[Company],'') AND "
                  "CLE.[Tax_Id]=COALESCE(EI.[Sender_TaxId],'') WHERE EI.[Id]=" +
                      SQLLiteral(vid) + " ORDER BY CLE.[Id]");
  if (cfdi.IsEmpty()) throw process::ELookupFailed("el CFDI " + vid + " no existe");
  cfdi.First();
  auto text = [&](const char* f) { return process::fields::Text(cfdi, f); };
  const std::string company = text("Company"), uuid = text("UUID"), when = text("DateTime"), day = text("Day");
  const std::string serie = text("Serie"), storedFolio = text("Folio"), sender = text("Sender_TaxId");
  const std::string receptor = text("Receptor_TaxId"), year = text("Year");
  const std::string folio(TrimControls(storedFolio));
  const int64_t number = process::fields::IsNull(cfdi, "Number") ? 0 : process::fields::Whole(cfdi, "Number");
  const Currency total =
      process::fields::IsNull(cfdi, "Total_Amount") ? Currency() : process::fields::Amount(cfdi, "Total_Amount");
  std::vector<std::string> vendors;
  for (; !cfdi.Eof(); cfdi.Next()) vendors.push_back(text("Vendor"));

  // The first matching line by Id is taken from the few lines that the
  // indexes find: walking every line in Id order for the first match (the
  // server's choice for a vendor of many lines) reads the whole table.
  const std::string lines = "SELECT [NumUnidenPol], [Fecha_Poliza] FROM *database*.[gl_journals_import_detail] "
                            "IGNORE INDEX FOR ORDER BY (PRIMARY) WHERE [Company]=" +
                            SQLLiteral(company) + " AND ";
  // A line's credit or debit within one unit of the total at the line's rate.
  const std::string product = "(" + SQLLiteral(total) + " * CAST([xx_ExchangeGL] AS DECIMAL(19,6)))";
  const std::string amount = " AND (([Haber]-" + product + ") BETWEEN -1 AND 1 OR ([Debe]-" + product +
                             ") BETWEEN -1 AND 1)";
  // A CFDI without a date has no year search.
  const std::optional<int64_t> cfdiYear = ParseWholeNumber<int64_t>(year);
  const std::string withinYear =
      cfdiYear ? " AND (YEAR([Fecha_Poliza])-" + SQLLiteral(*cfdiYear) + ") BETWEEN -1 AND 1" : std::string();
  auto containing = [](const std::string& reference) {
    return "LOCATE(" + SQLLiteral(reference) + ", [xx_reference])>0";
  };
  auto rfcList = [&](const char* list, const char* code) -> std::optional<std::string> {
    const std::string items = s.ParametersDatabaseReadAsIs(kHalvorinSection, list, "");
    const std::string replacement = s.ParametersDatabaseReadAsIs(kHalvorinSection, code, "");
    if (replacement.empty() || !HalvorinListHasItem(items, sender)) return std::nullopt;
    return replacement;
  };

  int links = 0;
  bool found = false;
  auto link = [&](const TJournal& j, const std::string& rule, const std::string& reference, const std::string& third) {
    if (RecordJournalLink(company, uuid, when, j.number, j.date, rule, reference, third, 0)) ++links;
    found = true;
  };
  const std::string derived = !folio.empty() ? folio : number > 0 ? std::to_string(number) : std::string();

  for (const std::string& contact : vendors) {
    if (found) break;
    std::string vendor(TrimControls(contact));
    if (vendor.empty()) vendor = "sinVendor";
    const std::string byVendor = " AND [xx_vendor]=" + SQLLiteral(vendor);
    const std::string refe = Normalised(derived);

    // Its reference, or its series and folio, with the vendor and amount;
    // a reference without digits or a CFDI without a folio drops its branch.
    std::vector<std::string> equal;
    if (!refe.empty()) equal.push_back("[xx_reference]=" + SQLLiteral(refe));
    if (!folio.empty()) equal.push_back("[xx_reference]=" + SQLLiteral(serie + folio));
    if (!derived.empty() && !equal.empty()) {
      const std::string match = equal.size() == 1 ? equal[0] : "(" + equal[0] + " OR " + equal[1] + ")";
      if (auto j = FirstJournal(db, lines + match + byVendor + amount + " ORDER BY [Id] LIMIT 1"))
        link(*j, "A0102-001", refe, vendor);
    }
    if (!found && derived.size() >= 3 && !refe.empty()) {
      if (auto j = FirstJournal(db, lines + containing(refe) + byVendor + amount + " ORDER BY [Id] LIMIT 1"))
        link(*j, "A0102-002", refe, vendor);
    }
    if (!found && derived.size() >= 4 && !refe.empty() && cfdiYear) {
      if (auto j = FirstJournal(db, lines + containing(refe) + byVendor + withinYear + " ORDER BY [Id] LIMIT 1"))
        link(*j, "A0102-003", refe, vendor);
    }
    if (!found && derived.size() >= 3 && !refe.empty() && cfdiYear) {
      // The configured vendors booked under a client code.
      if (!TrimControls(sender).empty()) {
        if (auto code = rfcList("VendorRfcList1", "VendorCode1"))
          vendor = *code;
        else if (auto code2 = rfcList("VendorRfcList2", "VendorCode2"))
          vendor = *code2;
      }
      if (auto j = FirstJournal(db, lines + containing(refe) + " AND [xx_vendor]=" + SQLLiteral(vendor) + withinYear +
                                        " ORDER BY [Id] LIMIT 1"))
        link(*j, "A0102-004", refe, vendor);
    }
    if (found) break;

    // The client's "RE" reference row of the CFDI: by UUID, or by series,
    // folio and day; the folio as stored ("A77" too) or, when it is a
    // number, without its leading zeros. Both are texts: a number compared
    // with the text column would take "77-B", "077" and "77.0" for 77. A
    // CFDI without a folio is found by its UUID alone.
    std::string match = "[UUID]=" + SQLLiteral(uuid);
    if (!folio.empty()) {
      std::string folios = "[Folio]=" + SQLLiteral(storedFolio);
      if (const std::optional<int64_t> n = ParseWholeNumber<int64_t>(folio))
        folios = "(" + folios + " OR [Folio]=" + SQLLiteral(std::to_string(*n)) + ")";
      match = "(" + match + " OR ([Serie]=" + SQLLiteral(serie) + " AND " + folios +
              " AND DATE([FechaHora])=" + SQLLiteral(day) + "))";
    }
    dac::TUniQuery refs;
    db.Select(refs, "SELECT [Referencia], [Status] FROM *database*.[xx_refcfdi] WHERE [Tipo]='RE' AND [RfcEmisor]=" +
                        SQLLiteral(sender) + " AND [RfcReceptor]=" + SQLLiteral(receptor) + " AND " + match +
                        " ORDER BY [Id] LIMIT 1");
    if (refs.IsEmpty()) continue;  // no reference row: no journal to search
    refs.First();
    const int64_t status = process::fields::IsNull(refs, "Status") ? 0 : process::fields::Whole(refs, "Status");
    if (status == 74 || status == 75) {
      const std::string marker = "Status" + std::to_string(status);
      link({marker, day}, status == 74 ? "A0102-005b" : "A0102-005c", marker, "");
    } else if (const std::string journal = Normalised(process::fields::Text(refs, "Referencia")); !journal.empty()) {
      if (auto j = FirstJournal(db, lines + "[NumUnidenPol]=" + SQLLiteral(journal) + " ORDER BY [Id] LIMIT 1"))
        link(*j, "A0102-005", journal, vendor);
    }
  }
  return "OK: " + std::to_string(links) + " vínculos";
}

}  // namespace kvx::addons
