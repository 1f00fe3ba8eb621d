// The Halvorin staged lines' foreign invoices and payments by compensation.
#include <string>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"

namespace kvx::addons {

// Completes one staged journal line with its foreign invoice data or with its payment by
// compensation. Each method reads the line by id, looks up related rows of the line's own company,
// and updates that same line. They write different columns and neither reads what the other
// writes, so they can run in either order. A line that does not exist answers "" and changes
// nothing.
std::string Taddon_halvorin_processFiles::Update_Foreign_Invoice(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, "Taddon_halvorin_processFiles Update_Foreign_Invoices", process::TAnswerForm::Plain);
  dac::TUniQuery line;
  db.Select(line, "SELECT [Id], [Company], [xx_vendor], [xx_reference], [Debe], [Haber], [xx_amountLCurr2], "
                  "[xx_LCur2] FROM *database*.[gl_journals_import_detail] WHERE [Id]=" +
                      SQLLiteral(vid));
  if (line.IsEmpty()) return "";
  dac::TUniQuery vendor;
  db.Select(vendor, "SELECT [Tax_Id], [xx_foreign_invoice] FROM *database*.[contacts_legal_entities] WHERE [Company]=" +
                        SQLLiteral(process::fields::Text(line, "Company")) +
                        " AND [Id]=" + SQLLiteral(process::fields::Text(line, "xx_vendor")));
  // A vendor that is not found counts as not flagged: the line then takes the second-currency
  // branch, with an empty TaxId_Ext.
  const bool flagged = !vendor.IsEmpty() && process::fields::Whole(vendor, "xx_foreign_invoice") != 0;
  // The sum gives the line's amount whichever side it books: Debe 1850 and Haber 0 give 1850, and
  // so does the reverse.
  const Currency local = process::fields::Amount(line, "Debe") + process::fields::Amount(line, "Haber");
  TSQLColumns columns{{"NumFactExt", SQLLiteral(process::fields::Text(line, "xx_reference"))},
                      {"TaxId_Ext", SQLLiteral(vendor.IsEmpty() ? std::string() : process::fields::Text(vendor, "Tax_Id"))}};
  // For a flagged vendor the local amount is itself the invoice total, hence MXN at rate 1; the
  // second-currency columns are not used.
  if (flagged) {
    columns.insert(columns.end(), {{"MontoTotal_Ext", SQLLiteral(local)},
                                   {"Moneda_Ext", SQLLiteral("MXN")},
                                   {"TipCamb_Ext", SQLLiteral(Currency::FromInt(1))}});
  } else {
    // The rate is local over total: a Debe of 1850 with -100 in the second currency gives a total
    // of 100 and a rate of 18.5. A zero total must leave before the division.
    const Currency total = process::fields::Amount(line, "xx_amountLCurr2").Abs();
    if (total.IsZero()) {
      // No rate without the second-currency amount: the line keeps its
      // values, and says why.
      const std::string why = "Error: factura extranjera sin importe en segunda moneda; no se calcula el tipo de cambio";
      // Writes only the remark; the columns gathered so far, NumFactExt and TaxId_Ext included,
      // are dropped.
      db.Execute(SQLUpdateStatement("gl_journals_import_detail", {{"xx_Observaciones", SQLLiteral(why)}},
                                    "[Id]=" + SQLLiteral(vid)));
      eventlog::Log(s.EntityId() + ": Update_Foreign_Invoice " + vid + ": " + why);
      return why;
    }
    // A rate is never negative, whichever side the line books.
    columns.insert(columns.end(), {{"MontoTotal_Ext", SQLLiteral(total)},
                                   {"Moneda_Ext", SQLLiteral(process::fields::Text(line, "xx_LCur2"))},
                                   {"TipCamb_Ext", SQLLiteral(Currency::Div(local.Abs(), total, RoundingMode::HalfEven))}});
  }
  db.Execute(SQLUpdateStatement("gl_journals_import_detail", columns, "[Id]=" + SQLLiteral(vid)));
  // Success answers "" just as a missing line does; only the missing second-currency amount gives
  // a text.
  return "";
}

// The second parameter is not used. "" means there was no line or no UUID on it; "OK" means the
// line was updated or its CFDI was not found.
std::string Taddon_halvorin_processFiles::CFDI_Update_OtherPayment(const std::string& vid, const std::string&) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, "Taddon_halvorin_processFiles CFDI_Update_OtherPayment", process::TAnswerForm::Plain);
  dac::TUniQuery line;
  db.Select(line, "SELECT [Id], [Company], [UUID_CFDI], [Fecha_Poliza], [RFC_CFDI], [MontoTotal_CFDI], [Moneda_CFDI], "
                  "[TipCamb_CFDI] FROM *database*.[gl_journals_import_detail] WHERE [Id]=" +
                      SQLLiteral(vid));
  if (line.IsEmpty() || process::fields::Text(line, "UUID_CFDI").empty()) return "";
  const std::string company = process::fields::Text(line, "Company");
  dac::TUniQuery entity;
  db.Select(entity, "SELECT [Tax_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  // Stays empty when the company has no row; a CFDI with a sender tax id then counts as sent by
  // another party.
  const std::string ownRfc = entity.IsEmpty() ? std::string() : process::fields::Text(entity, "Tax_Id");
  dac::TUniQuery cfdi;
  // The UUID is searched within the line's company; if several rows carry it, the lowest Id
  // decides.
  db.Select(cfdi, "SELECT [Sender_TaxId], [Sender_Name], [Receptor_Name] FROM *database*.[electronic_invoice] WHERE "
                  "[Company]=" +
                      SQLLiteral(company) + " AND [UUID]=" + SQLLiteral(process::fields::Text(line, "UUID_CFDI")) +
                      " ORDER BY [Id] LIMIT 1");
  if (cfdi.IsEmpty()) return "OK";
  // The beneficiary is the other party: when the company itself sent the CFDI, the receiver's name
  // is taken, otherwise the sender's.
  const std::string beneficiary = process::fields::Text(cfdi, "Sender_TaxId") != ownRfc
                                      ? process::fields::Text(cfdi, "Sender_Name")
                                      : process::fields::Text(cfdi, "Receptor_Name");
  // Carries a column's NULL over as NULL; read as text alone, it could not be told from an empty
  // value. The result is finished SQL text and must not be quoted again.
  auto keep = [&](const char* column) {
    return process::fields::IsNull(line, column) ? std::string("NULL") : SQLLiteral(process::fields::Text(line, column));
  };
  // "17": the tax authority's payment method of a compensation.
  db.Execute(SQLUpdateStatement("gl_journals_import_detail",
                                {{"MetPagoPol_Otro", SQLLiteral("17")},
                                 {"Fecha_Otro", keep("Fecha_Poliza")},
                                 {"Benef_Otro", SQLLiteral(beneficiary)},
                                 {"RFC_Otro", keep("RFC_CFDI")},
                                 {"Monto_Otro", keep("MontoTotal_CFDI")},
                                 {"Moneda_Otro", keep("Moneda_CFDI")},
                                 {"TipCamb_Otro", keep("TipCamb_CFDI")}},
                                "[Id]=" + SQLLiteral(vid)));
  return "OK";
}

}  // namespace kvx::addons
