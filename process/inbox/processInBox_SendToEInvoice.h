// TProcessInBox_SendToEInvoice: CFDI INI texts dropped in the inbox become
// work for the emission, and the INI services of the inbox queues.
//
// Map:
//   Execute_Bulk            the four inbox queues (250 rows each a run):
//                           "CFDCreate", "Ini32To33", "FillSatIni33",
//                           "CreateSI33"
//   Execute                 one "CFDCreate" row's INI text or client layout
//                           made an INI text and posted
//   ExecutePostCFDI_Draft   an INI text queued as an `electronic_invoice` row
//                           (or its stamped document marked for cancellation)
//   StripSeparators         the value cleaner of the client layouts
//   SplitConceptsBySign,    a sales INI text cut into its negative concepts
//   RenumberConcepts,       (a credit note) and the others (an invoice), its
//   RecalcIniTotals         concepts renumbered and its totals recomputed
//
// The text operations read no table and no parameter. Amounts are read as
// fixed-point values of four decimals (halves to even), so sums are exact
// and never depend on the host's locale.
//
// Thread safety: one object per caller and run, on the caller's thread; the
// static text operations are pure.
#pragma once

#include <functional>
#include <string>

#include "core/KVX.Error.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inbox {

// The conversions the inbox roads need that are installed apart (the client
// layouts, the INI version and SAT-key conversions, a client's extras). An
// empty one is not installed: a row whose road needs it waits at 10 with
// Last_Status naming it, so nothing is posted unconverted.
struct TInboxConverters {
  using TText = std::function<std::string(const std::string&)>;
  TText Ext1toINI, Ext3ToIni32, DatTextToIni;
  // The EXT2 text and the entity's column map.
  std::function<std::string(const std::string&, const std::string&)> Ext2ToIni;
  TText Ini32To33;     // a text beginning "Error" or "ERROR" (any case) is a failure
  TText FillSatIni33;  // the same
  TText AutofillIni33;
  TText ActualizaExtras;  // the client hook of the "CreateSI33" queue
};

// Steps of other subsystems, installed once before the workers start (a
// test installs what it needs); each converter object copies them when it
// is made.
struct TInboxSteps {
  TInboxConverters::TText ActualizaExtras;  // the client hook of the "CreateSI33" queue
};
TInboxSteps& InboxSteps();

class TProcessInBox_SendToEInvoice {
 public:
  // Installs the built-in conversions and the installed steps
  // (InboxSteps()); a caller may replace or clear any of them. Those that read the entity's tables or parameters go through this
  // object's session when they run, so the object is never copied.
  TProcessInBox_SendToEInvoice();
  TProcessInBox_SendToEInvoice(const TProcessInBox_SendToEInvoice&) = delete;
  TProcessInBox_SendToEInvoice& operator=(const TProcessInBox_SendToEInvoice&) = delete;

  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // What is installed (the built-in conversions, see the constructor).
  TInboxConverters Converters;

  // The four queues, in order. "CFDCreate" rows at 10 to 13 whose
  // Next_Retry has come: each one's folio, posting and outcome in one
  // transaction (70 "OK"; 75 "OK NC BUZON"; "OK PSCreate" turns it into a
  // 'PSCreate' row at 10; a cancellation whose invoice is not there yet
  // keeps its Status, Retries + 1 and Next_Retry 30 minutes on, its
  // Last_Status the time and the answer; any other answer 9). The service
  // rows at 10 go to 70 with the converted text, or 9 with the failure.
  // A row whose outcome cannot be written waits for the next run. Answers
  // "".
  std::string Execute_Bulk();

  // One "CFDCreate" inbox row: "OK", "OK NC BUZON", "OK PSCreate" or an
  // error text. Writes the "*AUTO*" folio's series and the electronic
  // invoice (and File_Text on the "OK PSCreate" road) but not the row's
  // outcome; the caller holds the transaction. A road that needs a
  // conversion not installed answers "Pendiente: " and its name.
  std::string Execute(const std::string& CurrentId);

  // Queues `ini` for the emission as the document `unique_id` of `company`
  // ("" gives a new id, so such a text is always a new document), or, when
  // `cancel` is true, asks for the cancellation of that stamped document.
  //
  // Posting: no row of the company and unique id gives a new row at 10
  // (Source_Type "File", Last_Status "OK"); a row at 9 without a UUID is
  // queued again on its own Id (Last_Status "OK Reintentamos"), so what links
  // to it stays linked; any other row refuses with "Error: Ya existe
  // previamente" (" Generado" at 15, 70 or 75; " EnProceso" at 10; " Varios
  // Regs en electronic_invoice" for several rows none of which can be
  // queued again).
  // Cancelling: the stamped row (70, or the first at 70 with a UUID among
  // several) goes to 15; otherwise "Error: No se encuentra la factura a
  // cancelar", "Error: Otro registro EnProceso de cancelación" (15),
  // "Error: Previamente cancelada" (75), "Error: Status/Cancelación" or the
  // several-rows text.
  //
  // Answers "OK" when the row was written; nothing is written otherwise. A
  // failed lookup answers the database layer's text; a failed write "Error:
  // Except ExecutePostCFDI_Draft". A lost link is no answer: it is raised
  // (dac::EDBConnectionError). Runs inside the caller's transaction when it
  // holds one on the session's connection.
  std::string ExecutePostCFDI_Draft(const std::string& unique_id, const std::string& ini, const std::string& company,
                                    const std::string& source_id, const std::string& type_code, bool cancel);

  // `text` without any comma, double quote or blank.
  static std::string StripSeparators(const std::string& text);

  // The INI text with only the concepts of one sign: `positive` keeps the
  // concepts whose Importe is zero or more, otherwise those below zero. The
  // kept concepts' Cantidad, ValorUnitario, Importe and Descuento (0 when
  // missing) and the base and amount of each tax slot in use (its base not
  // empty) are made absolute; TipoDeComprobante becomes "I" or "E". The
  // negative half of a text without negative concepts is ""; the positive
  // half is always a text, even with no concept left. Raises EValueConvertError
  // for an amount present that is no number (an empty one too).
  static std::string SplitConceptsBySign(const std::string& ini, bool positive);

  // The text line by line with each line beginning "[Concepto" renumbered
  // "[Concepto1]", "[Concepto2]", ... in order; blank lines emptied; every
  // line ended with CR LF. Never fails.
  static std::string RenumberConcepts(const std::string& ini);

  // The text with [Comprobante] Subtotal, Descuento and Total and the
  // [Impuestos] totals recomputed from the concepts. A concept whose
  // ValorUnitario is 0 is priced at 0.01 (Importe = Cantidad / 100), and its
  // transferred slots with a zero amount take that as their base. A slot of
  // [Impuestos] without a tax code keeps its amount; TotalImpuestosRetenidos
  // and TotalImpuestosTrasladados are always written. Raises EValueConvertError
  // as SplitConceptsBySign does.
  static std::string RecalcIniTotals(const std::string& ini);

 private:
  // One row of each queue, its outcome written (raises when it cannot be).
  void CreateOne(const std::string& id);
  void ConvertOne(const std::string& id, const char* name, const TInboxConverters::TText& convert);
  void SalesOne(const std::string& id);
  // The sales invoice ("I", "SI") or credit note ("E", "SC") of a CFDI 3.3
  // INI text, through the document INI core in one unit of work (number,
  // links, customer, header, lines and the text kept unzipped as
  // "In133<id>.In1"): "OK " + Serie-Folio; "Error: El documento ya existe"
  // (nothing written); "Error:  (SYS) ..." for another type or a value the
  // document cannot take; "Error:  (DBs)" + the database's answer. The
  // entity parameter FixedIssuerRFC of section "processInBox_SendToEInvoice"
  // names the client that gives its customers by code.
  std::string Ini33ToSI(const std::string& ini, const std::string& company);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inbox
