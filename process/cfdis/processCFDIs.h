// TProcessCFDIs: the contents of a stored CFDI (an `electronic_invoice`
// row's XML) copied into plain columns of its row and into the detail tables
// that belong to it, so that other processes work on columns instead of XML.
//
// Map: the CFDI 3.3 header, tax sums and concept lines
// (CFDIs_Update_Taxes_33); the payments complement and the related CFDI
// (CFDIs_Update_ComplementoPago, CFDIs_Update_CFDIs_Relacionados) and their
// bulk re-runs over one company, type and month of a utilities request.
//
// What every update guarantees:
// - One database transaction per update of one row: a failure leaves the
//   row's earlier contents whole (never deleted lines without their
//   replacement, never a header without its lines) and raises or answers
//   the error as the operation states. A lost link to the database is
//   always raised (dac::EDBConnectionError), never answered.
// - Values from the document and the request enter statements only as
//   literals (kvx::SQLLiteral).
// - Amounts of the tax update are the document's decimal texts read as
//   kvx::Currency, more than four decimals rounded half away from zero
//   (0.106667 -> 0.1067); a missing or unreadable amount counts as 0.
//   Never through double or the host's locale.
//
// Thread safety: one object per caller and run, on the caller's thread; it
// keeps no state between calls.
#pragma once

#include <functional>
#include <string>

#include "platform/Xml.XMLDoc.h"

namespace kvx {
class TKVXUserSession;
}
namespace workbook {
class Workbook;
}

namespace kvx::process::cfdis {

// What a complement's worker knows of its `electronic_invoice` row.
struct TComplementRow {
  std::string id, company, sender_tax_id;
  std::string date_time;  // the row's DateTime as an SQL literal (NULL when none)
};
// A complement's worker: writes the rows of one complement element (its XML
// text parsed into a document of its own), raising on anything it cannot
// read or store.
using TComplementWorker = std::function<void(TKVXUserSession&, const TComplementRow&, const xml::IXMLNode&)>;

// The walk over a document's Complemento: the worker runs on every child
// whose node name (prefix included) contains `element`. "OK" when one did,
// "Error: Sin Complemento" otherwise; the worker's failures pass on.
std::string FindComplementNode(TKVXUserSession& s, const TComplementRow& row, const xml::IXMLNode& complemento,
                               const std::string& element, const TComplementWorker& worker);

// The frame of the complement updates of row `AId`, in one transaction:
// `complemento` gives the Complemento element of the row's XML (nullptr:
// none), FindComplementNode runs the worker, and the row gets `tag` appended
// to Sat_Complemento (once, when found and `tag` is not empty) and
// Status_Process 0. Answers "OK" or the not-found answer; when the worker
// fails, everything it wrote is rolled back, the row gets Status_Process 9
// and no tag, and the answer is "Error: " and the reason; with
// `raise_refusals` a statement the database refused in the worker is raised
// instead (IsDatabaseRefusal, process/KVX.Statements.h), nothing written.
std::string UpdateComplement(TKVXUserSession& s, const std::string& AId,
                             const std::function<xml::IXMLNode(const std::string& xml)>& complemento,
                             const std::string& element, const std::string& tag, const TComplementWorker& worker,
                             bool raise_refusals = false);

class TProcessCFDIs {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Set by a caller whose own outcome lands in one unit of work with these
  // updates (the validation of received CFDI): a statement or commit the
  // database refuses is then raised out of every update below
  // (IsDatabaseRefusal, process/KVX.Statements.h) instead of answered or
  // marked, so that the caller never keeps its outcome beside contents the
  // database did not take. A failure of the document's own is answered as
  // each update states. Default false.
  bool RaiseRefusals = false;

  // The CFDI 3.3 of row `AId` into its columns and lines: SubTotal,
  // MetodoPago, FormaPago, Folio, the sums of the document's own transferred
  // IVA ("002") and IEPS ("003") and retained IVA ("002") and ISR ("001"),
  // and one `electronic_invoice_detail` line per concept (Line 1, 2, ...;
  // up to three transferred and two retained taxes each).
  // Lines are matched by Line: a kept line keeps its Id and every column not
  // written here (Detail_User_Field1, add-on classifications); the slots of
  // taxes the concept no longer has are cleared; lines beyond the concepts
  // are removed.
  // Answers "OK", or "OK" followed by the concepts whose further taxes have
  // no slot (a 4th transferred, a 3rd retained); "" with nothing written
  // when the row is missing, its Status is below 70 or its XML is no CFDI
  // 3.3. Raises when a statement or the commit fails, after rolling back.
  std::string CFDIs_Update_Taxes_33(const std::string& AId);

  // The queue of received-CFDI archives: every `process` row of type
  // 'CFDI_Ins' at Status 10, in Id order, through CFDI_Insert. Answers "".
  std::string Execute_Bulk();
  // Unpacks the zip archive attached to queue row `vid` (stored as the
  // attachments convention wraps a file: its first entry is the uploaded
  // archive) into the company's received-CFDI folder, InBox/<entity>/
  // <Company>/VerifyCFDI/, where the inbox upload takes it in: every entry
  // ending in ".xml" or ".pdf" (any case), under its name without folders.
  // The drop is all or nothing: nothing is moved when an entry's name is
  // unsafe (climbs out, or is no plain file name once cut at "/" and ""),
  // two entries share a name, or a file of that name already waits in the
  // folder; a file there is never replaced. The row's Company must be a
  // `legal_entities` row and a plain folder name. The row ends 70 with
  // Last_Status_Info "OK ", or 9 with the answer and a blank (and
  // Long_Parameters_0 emptied). Answers "OK", "Error: No recs" (no such row,
  // nothing written), "Archivo ZIP Inválido..." (no attachment, not a zip,
  // an empty archive, an inner file that is no zip) or "Error: " and the
  // reason. Each row is unpacked in a work folder of its own, removed at the
  // end. Raises only when the row's outcome cannot be stored.
  std::string CFDI_Insert(const std::string& vid);

  // The CFD 2.0/2.2 and CFDI 3.0/3.2 twin of CFDIs_Update_Taxes_33, for any
  // Status: Folio (only when the row has none), SubTotal, the sums by tax
  // name (transferred "IVA" and "IEPS", retained "IVA" and "ISR", trimmed,
  // any case) and the lines' first ten columns; on a CFD 2.x row (Type_Code
  // containing "ECfdi2") the UUID "|Serie|Number|<anoAprobacion><noAprobacion>|"
  // (a Null Serie or Number gives an empty part). One transaction. Answers
  // "OK", "" with nothing written when the row is missing or its XML is no
  // such document, or "Error:" followed by the failure's message (nothing
  // written).
  std::string CFDIs_Update_Taxes_32(const std::string& AId);

  // The payments complement (pago10:Pagos) of row `AId` into
  // `electronic_invoice_pago_master` (one row per Pago) and
  // `electronic_invoice_pago_detail` (one per DoctoRelacionado), replacing
  // the row's earlier ones in one transaction. A document without the
  // complement (or no CFDI 3.3) leaves none. Answers "OK" or the not-found
  // answer ("Error: Id <AId> no encontrado en la tabla electronic_invoice").
  // Raises, with the earlier rows kept, when the complement does not read
  // or a statement fails.
  std::string CFDIs_Update_ComplementoPago(const std::string& AId);
  // The CfdiRelacionados of row `AId` into
  // `electronic_invoice_cfdis_relacionados`, replacing the earlier rows in
  // one transaction: "OK", the not-found answer, or "Error:" followed by the
  // failure's message (nothing changed).
  std::string CFDIs_Update_CFDIs_Relacionados(const std::string& AId);

  // The fuel account statement (EstadoDeCuentaCombustible, read as 1.1) of
  // a CFDI 3.2 or 3.3 into `electronic_invoice_combustibles_conceptos`, one
  // row per concept, tag "|ecc11". Written once: a CFDI that has rows keeps
  // them (other processes add to them). Answered as UpdateComplement.
  std::string CFDIs_Update_ComplementoGasolina(const std::string& AId);
  // The meal-voucher complement of a CFDI 3.2 or 3.3 into
  // `electronic_invoice_valesdespensa_master` and `_detail`, written once,
  // no tag. Answered as UpdateComplement.
  std::string CFDIs_Update_ComplementoValesdeDespensa(const std::string& AId);

  // Lays the JSON form of one validation result (an object with "Cfdi" and
  // "Nodes", cfdi/cfdi.Main.CheckResult.h) out on the workbook's active
  // sheet (a workbook without sheets gets one): the title "VALIDACIÓN" and six header values in rows 1-7
  // (Times New Roman, navy on white), the column heads in row 9 (white on
  // blue), one row per node from row 10. Neither creates nor saves the
  // workbook. Raises when the text is no such object (a key missing), with
  // the cells written so far kept.
  void CFDIs_Create_Validation_Excel(const std::string& JsonStr, workbook::Workbook& LXls);

  // The two updates above re-run for the rows of one utilities request
  // (`process` row `vid`): its Company, the type key in Parameters_1 (case
  // ignored: PA, PAR for payments; IN, INR, EG, EGR, PA, PAR for related
  // CFDI), the year in Parameters_2 and the month in Parameters_3 (whole
  // numbers). Only rows of that company, type and month are worked; each is
  // marked Status_Process 50 while worked and set back to 0 after, also
  // when its update fails (rows at 60, waiting for the fuel re-run, are not
  // touched; rows at 61, waiting for the Ekvo classification, are worked and
  // keep their 61). Answers "OK", the missing-parameters or wrong-type message
  // (nothing marked), or "Error:" naming each row whose update failed (its
  // document refused: the bulk went on with the next), or "Error:" and the
  // database's answer when a statement failed, with nothing of the bulk
  // kept (no row refreshed, every mark as it was).
  std::string CFDIs_Update_ComplementoPago_Bulk(const std::string& vid);
  std::string CFDIs_Update_Relacionados_Bulk(const std::string& vid);

 private:
  // RunBulk in a unit of work of its own, undone when a statement failed.
  std::string RunBulkWhole(const std::string& vid, bool payments);
  // Raises a database failure (process::EStatementFailed,
  // dac::EDatabaseError) out of the bulk.
  std::string RunBulk(const std::string& vid, bool payments);
  // CFDIs_Update_CFDIs_Relacionados; with `raise`, what it would answer as
  // "Error:" is raised instead.
  std::string RelatedRows(const std::string& AId, bool raise);
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::cfdis
