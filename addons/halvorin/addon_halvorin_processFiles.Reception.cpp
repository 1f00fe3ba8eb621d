// The CFDI behind the Halvorin client's staged lines: a received one found
// by the folio of a line's reference and its vendor, or carried over to the
// lines of the journal that cleared it; an issued one by the delivery note
// a line books; and the further documents of a line.
#include <cstdint>
#include <functional>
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

// Links invoices of a company's list to staged journal lines. The two entry methods read their
// line by id, choose one invoice with FindInvoice, note the journal on it through MarkInvoice and
// let LinkLines spread it over the lines. LinkLines fills a line that has no CFDI and hands one
// with another CFDI to CFDI_Update_transaction, which reuses the row a line already has for that
// UUID. The clearing path works from the CFDI already on the line, so it carries nothing over
// until the line has been filled.
constexpr char kReference[] = "Taddon_halvorin_processFiles CFDI_Update_UniqueID_Reception";

// The values a CFDI gives a staged line or a further document.
struct TCfdi {
  // `id` is the key of electronic_invoice and is used for the marks alone. A value built from a
  // staged line leaves it empty, and a further document may leave `uuid` empty too, because
  // LinkLines takes the UUID from `fill`.
  std::string id, uuid, rfc, currency;
  Currency total, rate;
};

// Only null takes the fallback; a stored 0 is returned as 0.
Currency AmountOr(dac::TDataSet& q, const char* field, Currency fallback) {
  return process::fields::IsNull(q, field) ? fallback : process::fields::Amount(q, field);
}

// A rate of 0 or none is 1.
Currency Rate(dac::TDataSet& q, const char* field) {
  // Null falls back to 0 here, so the one comparison below covers both null and a stored 0.
  const Currency rate = AmountOr(q, field, Currency());
  return rate == Currency() ? Currency::FromInt(1) : rate;
}

// The invoice of the list (`rfcColumn` as the RFC) that `match` picks.
template <class Match>
std::optional<TCfdi> FindInvoice(dac::TUniQuery& invoices, const char* rfcColumn, Match match) {
  // An earlier search may have left the cursor of this shared list on a later row or at its end,
  // so each search rewinds first. With several matches the first in list order wins.
  for (invoices.First(); !invoices.Eof(); invoices.Next()) {
    if (!match(invoices)) continue;
    // The texts are copied out, so the result stays good when a later search moves the cursor. A
    // null total becomes 0.
    return TCfdi{process::fields::Text(invoices, "Id"), process::fields::Text(invoices, "UUID"),
                 process::fields::Text(invoices, rfcColumn), process::fields::Text(invoices, "Currency_Id"),
                 AmountOr(invoices, "Total_Amount", Currency()), Rate(invoices, "Currency_Exchange")};
  }
  return std::nullopt;
}

// The invoice's journal marks: the reading line's period, the journal once
// in its list (whole items: journal 12 is not in "112,").
void MarkInvoice(const process::TStatements& db, const std::string& invoiceId, const std::string& number,
                 const std::string& year, const std::string& month) {
  dac::TUniQuery current;
  // The journal list is read from the table just before it is written back, so journals added by
  // earlier calls are kept.
  db.Select(current, "SELECT [xx_polizas] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(invoiceId));
  if (current.IsEmpty()) return;
  std::string polizas = process::fields::Text(current, "xx_polizas");
  // With "12," stored and journal 15 the list becomes "12,15,"; a second call for 15 leaves it so.
  // The closing comma is what lets the next number be appended directly.
  if (!HalvorinListHasItem(polizas, number)) polizas += number + ",";
  // The period is written even when the journal was already in the list, so the last line to mark
  // the invoice decides xx_anio and xx_mes.
  db.Execute(SQLUpdateStatement(
      "electronic_invoice",
      {{"xx_anio", SQLLiteral(year)}, {"xx_mes", SQLLiteral(month)}, {"xx_polizas", SQLLiteral(polizas)}},
      "[Id]=" + SQLLiteral(invoiceId)));
}

// Each line `sql` selects ([Id], [UUID_CFDI], [TipCamb_CFDI]) without a
// CFDI gets `fill`; a line with another gets it as a further document,
// `further` giving its values.
void LinkLines(Taddon_halvorin_processFiles& addon, const process::TStatements& db, const std::string& sql,
               const TCfdi& fill, const std::function<TCfdi(dac::TDataSet&)>& further) {
  dac::TUniQuery lines;
  db.Select(lines, sql);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const std::string id = process::fields::Text(lines, "Id");
    std::string uuid = process::fields::Text(lines, "UUID_CFDI");
    // A UUID that trims to nothing counts as no CFDI.
    if (TrimControls(uuid).empty()) {
      db.Execute(SQLUpdateStatement("gl_journals_import_detail",
                                    {{"UUID_CFDI", SQLLiteral(fill.uuid)},
                                     {"RFC_CFDI", SQLLiteral(fill.rfc)},
                                     {"MontoTotal_CFDI", SQLLiteral(fill.total)},
                                     {"Moneda_CFDI", SQLLiteral(fill.currency)},
                                     {"TipCamb_CFDI", SQLLiteral(fill.rate)}},
                                    "[Id]=" + SQLLiteral(id)));
      // Taking over the filled UUID makes the comparison below find them equal; without it the
      // line would also get the same CFDI as a further document.
      uuid = fill.uuid;
    }
    // A line that already holds this CFDI, in whatever letter case, is left untouched, so linking
    // a journal again changes nothing on it.
    if (!SameTextAZ(uuid, fill.uuid)) {
      // `further` is called with the cursor on the current line, so it can read that line's own
      // rate.
      const TCfdi doc = further(lines);
      addon.CFDI_Update_transaction(id, fill.uuid, doc.rfc, doc.total, doc.currency, doc.rate, "");
    }
  }
}

}  // namespace

// Only "0" in `clearing` chooses the search by reference; any other value, the empty one included,
// takes the clearing path. The result is "OK" whether or not a CFDI was found; a line that does
// not exist is thrown.
std::string Taddon_halvorin_processFiles::CFDI_Update_UniqueID_Reception(const std::string& vid,
                                                                         const std::string&,
                                                                         const std::string& clearing) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  dac::TUniQuery line;
  // The LEFT JOIN keeps a line whose vendor has no legal entity in the company, so an empty answer
  // means that the line itself is absent.
  db.Select(line, "SELECT D.[Company], D.[Tipo_Poliza], D.[NumUnidenPol], D.[Anio], D.[Mes], D.[xx_reference], "
                  "D.[xx_ClrngDoc], D.[UUID_CFDI], D.[RFC_CFDI], D.[MontoTotal_CFDI], D.[Moneda_CFDI], "
                  "D.[TipCamb_CFDI], CL.[Name], CL.[Tax_Id] FROM *database*.[gl_journals_import_detail] D LEFT JOIN "
                  "*database*.[contacts_legal_entities] CL ON CL.[Id]=D.[xx_vendor] AND CL.[Company]=D.[Company] "
                  "WHERE D.[Id]=" +
                      SQLLiteral(vid));
  if (line.IsEmpty()) throw process::ELookupFailed("la línea " + vid + " no existe");
  auto text = [&](const char* f) { return process::fields::Text(line, f); };
  // The line's own company (the caller's names the same): its invoices and
  // journals are searched there.
  const std::string lineCompany = text("Company");
  const std::string journal = text("NumUnidenPol"), year = text("Anio"), month = text("Mes");
  dac::TUniQuery& invoices = CompanyInvoices(lineCompany);

  auto mark = [&](const std::string& invoiceId, const std::string& number) {
    MarkInvoice(db, invoiceId, number, year, month);
  };
  auto apply = [&](const std::string& sql, const TCfdi& fill, const std::function<TCfdi(dac::TDataSet&)>& further) {
    LinkLines(*this, db, sql, fill, further);
  };
  // Common head of both line selections: it names the columns LinkLines reads and ends in AND, so
  // a caller must append a condition.
  const std::string linesOf = "SELECT [Id], [UUID_CFDI], [TipCamb_CFDI] FROM *database*.[gl_journals_import_detail] "
                              "WHERE [Company]=" +
                              SQLLiteral(lineCompany) + " AND ";

  if (clearing == "0") {
    // A reference such as "FA-1234" gives folio 1234.
    const int64_t folio = CFDI_Folio(text("xx_reference"));
    const std::string vendorRfc = text("Tax_Id");
    auto of = [&](const char* type) {
      // `type` is captured by value because it is a parameter of `of` and gone once the matcher
      // runs; folio and RFC outlive the matcher and go by reference.
      return [&, type](dac::TDataSet& q) {
        // Null is tested first, so an invoice without a number cannot match the 0 that CFDI_Folio
        // gives for an unreadable reference.
        return !process::fields::IsNull(q, "Number") && process::fields::Whole(q, "Number") == folio &&
               SameTextAZ(process::fields::Text(q, "Type_Code"), type) &&
               SameTextAZ(process::fields::Text(q, "Sender_TaxId"), vendorRfc);
      };
    };
    // Two full passes rather than one: an ECfdi33InR anywhere in the list wins over an ECfdi33EgR
    // that stands before it.
    std::optional<TCfdi> cfdi = FindInvoice(invoices, "Sender_TaxId", of("ECfdi33InR"));
    if (!cfdi) cfdi = FindInvoice(invoices, "Sender_TaxId", of("ECfdi33EgR"));
    if (!cfdi) {
      // A missing invoice is no error: the line gets a remark with the folio, the vendor's RFC and
      // its name, and no invoice or other line is touched.
      db.Execute(SQLUpdateStatement("gl_journals_import_detail",
                                    {{"xx_Observaciones",
                                      SQLLiteral("Falta Comprobante " + std::to_string(folio) + " " +
                                                 std::string(TrimControls(vendorRfc)) + " - " +
                                                 std::string(TrimControls(text("Name"))))}},
                                    "[Id]=" + SQLLiteral(vid)));
      return "OK";
    }
    // Checked before the mark, so a journal number that does not read throws while the invoice is
    // still unchanged.
    const std::optional<int64_t> number = ParseWholeNumber<int64_t>(TrimControls(journal));
    if (!number) throw process::EValueConvertError("el número de póliza '" + journal + "' no es un número entero");
    mark(cfdi->id, journal);
    // The line `vid` gets no update of its own; it is filled as one of the lines of its journal
    // and Tipo_Poliza.
    apply(linesOf + "[Tipo_Poliza]=" + SQLLiteral(text("Tipo_Poliza")) + " AND [NumUnidenPol]=" +
              SQLLiteral(std::to_string(*number)) + " ORDER BY [Id]",
          *cfdi, [&](dac::TDataSet& other) {
            // RFC, currency and total are those of the invoice found, but the rate is the one
            // staged on the other line, or 1 when that is null.
            return TCfdi{"", "", vendorRfc, cfdi->currency, cfdi->total,
                         AmountOr(other, "TipCamb_CFDI", Currency::FromInt(1))};
          });
    return "OK";
  }

  // Clearing: the line's CFDI over to the clearing journal's lines.
  const std::string clearedBy = text("xx_ClrngDoc");
  // The staged line does not hold the invoice's key, so `id` stays empty until the list is
  // searched.
  const TCfdi own{"", text("UUID_CFDI"), text("RFC_CFDI"), text("Moneda_CFDI"),
                  AmountOr(line, "MontoTotal_CFDI", Currency()),
                  AmountOr(line, "TipCamb_CFDI", Currency::FromInt(1))};
  // Nothing to carry: no clearing journal, its own journal, or no CFDI.
  if (clearedBy.empty() || clearedBy == journal || TrimControls(own.uuid).empty()) return "OK";
  const std::optional<TCfdi> cfdi = FindInvoice(invoices, "Sender_TaxId", [&](dac::TDataSet& q) {
    return SameTextAZ(process::fields::Text(q, "UUID"), own.uuid);
  });
  // Without a listed invoice there is no key to mark, yet the lines below are still linked.
  if (cfdi) mark(cfdi->id, clearedBy);
  // An invoice not in the list: the further documents take the line's own.
  const TCfdi further = cfdi ? *cfdi : own;
  // Lines without a CFDI get the staged values of the line read, even when the invoice was found;
  // only further documents prefer the invoice's values. The clearing journal is chosen by number
  // alone, whatever its Tipo_Poliza.
  apply(linesOf + "[NumUnidenPol]=" + SQLLiteral(clearedBy) + " ORDER BY [Id]", own,
        [&](dac::TDataSet&) { return further; });
  return "OK";
}

// Goes from the reference to a delivery note, from the note to the UUID of the invoice that has it
// in a detail, and from the UUID to the run's list, which supplies the values.
std::string Taddon_halvorin_processFiles::CFDI_Update_Parts(const std::string& vid, const std::string&) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, "Taddon_halvorin_processFiles CFDI_Update_Parts", process::TAnswerForm::Plain);
  dac::TUniQuery line;
  db.Select(line, "SELECT [Company], [NumUnidenPol], [Anio], [Mes], [xx_reference] FROM "
                  "*database*.[gl_journals_import_detail] WHERE [Id]=" +
                      SQLLiteral(vid));
  if (line.IsEmpty()) throw process::ELookupFailed("la línea " + vid + " no existe");
  auto text = [&](const char* f) { return process::fields::Text(line, f); };
  const std::string company = text("Company");
  // The delivery note the reference names; one past 32 bits names none
  // rather than another's low bits.
  const int64_t note = CFDI_Folio(text("xx_reference"));
  // Kept apart from `uuid` so that an invoice with an empty UUID still counts as found and does
  // not bring the remark below.
  std::string uuid;
  bool invoiced = false;
  // For example 4294967297 has the low 32 bits of note 1; it skips the query and appears in full
  // in the remark.
  if (note >= INT32_MIN && note <= INT32_MAX) {
    dac::TUniQuery notes;
    // A note that stands in several details takes the one with the lowest Id.
    db.Select(notes, "SELECT EI.[UUID] FROM *database*.[electronic_invoice_detail] EID JOIN "
                     "*database*.[electronic_invoice] EI ON EI.[Id]=EID.[Electronic_Invoice_Id] AND "
                     "EI.[Company]=EID.[Company] WHERE EID.[Company]=" +
                         SQLLiteral(company) + " AND EID.[Detail_User_Field1]=" + SQLLiteral(std::to_string(note)) +
                         " ORDER BY EID.[Id] LIMIT 1");
    invoiced = !notes.IsEmpty();
    if (invoiced) uuid = process::fields::Text(notes, "UUID");
  }
  if (!invoiced) {
    db.Execute(SQLUpdateStatement(
        "gl_journals_import_detail",
        {{"xx_Observaciones", SQLLiteral("Remisión " + std::to_string(note) + " no tiene CFDI")}},
        "[Id]=" + SQLLiteral(vid)));
    return "OK";
  }
  // An invoice not in the run's list is passed over.
  const std::optional<TCfdi> cfdi =
      FindInvoice(CompanyInvoices(company), "Receptor_TaxId",
                  [&](dac::TDataSet& q) { return SameTextAZ(process::fields::Text(q, "UUID"), uuid); });
  // An empty UUID would equal that of a listed invoice without one, so such a match is turned down
  // here.
  if (!cfdi || TrimControls(uuid).empty()) return "OK";
  MarkInvoice(db, cfdi->id, text("NumUnidenPol"), text("Anio"), text("Mes"));
  // The selection is this single line, so other lines of its journal stay as they are.
  LinkLines(*this, db,
            "SELECT [Id], [UUID_CFDI], [TipCamb_CFDI] FROM *database*.[gl_journals_import_detail] WHERE [Id]=" +
                SQLLiteral(vid),
            *cfdi, [&](dac::TDataSet&) { return *cfdi; });
  return "OK";
}

// Adds a document to a line, or only renews Process_Id when the line already has that UUID; the
// RFC, amounts and currency first stored then stay. Repeated calls therefore add no second row.
std::string Taddon_halvorin_processFiles::CFDI_Update_transaction(const std::string& lineId, const std::string& uuid,
                                                                  const std::string& taxId, Currency total,
                                                                  const std::string& currency, Currency exchange,
                                                                  const std::string& processId) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, "Taddon_halvorin_processFiles CFDI_Update_transaction",
                                process::TAnswerForm::Plain);
  dac::TUniQuery docs;
  db.Select(docs, "SELECT [Id], [UUID_CFDI] FROM *database*.[gl_journals_import_detail_documents] WHERE "
                  "[Id_import_detail]=" +
                      SQLLiteral(lineId) + " ORDER BY [Id]");
  for (docs.First(); !docs.Eof(); docs.Next()) {
    // Compared here rather than in the query, so the match ignores letter case by the same rule
    // LinkLines uses.
    if (!SameTextAZ(process::fields::Text(docs, "UUID_CFDI"), uuid)) continue;
    db.Execute(SQLUpdateStatement("gl_journals_import_detail_documents", {{"Process_Id", SQLLiteral(processId)}},
                                  "[Id]=" + SQLLiteral(process::fields::Text(docs, "Id"))));
    return "OK";
  }
  dac::TUniQuery owner;
  db.Select(owner, "SELECT [Company] FROM *database*.[gl_journals_import_detail] WHERE [Id]=" + SQLLiteral(lineId));
  // When the line does not exist the document is still inserted, with the bare word NULL as its
  // company rather than a quoted text.
  db.Execute(SQLInsertStatement(
      "gl_journals_import_detail_documents",
      {{"Id", SQLLiteral(s.NewId10())},
       {"Company", owner.IsEmpty() ? std::string("NULL") : SQLLiteral(process::fields::Text(owner, "Company"))},
       {"Id_import_detail", SQLLiteral(lineId)},
       {"UUID_CFDI", SQLLiteral(uuid)},
       {"RFC_CFDI", SQLLiteral(taxId)},
       {"MontoTotal_CFDI", SQLLiteral(total)},
       {"Moneda_CFDI", SQLLiteral(currency)},
       {"TipCamb_CFDI", SQLLiteral(exchange)},
       {"Process_Id", SQLLiteral(processId)}}));
  return "OK";
}

}  // namespace kvx::addons
