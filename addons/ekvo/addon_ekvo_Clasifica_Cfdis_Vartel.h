// Taddon_ekvo_ClasificaCfdisVartel: the Ekvo client's issued CFDI lines
// classified by pawn line and kind of income, and given the figures of the
// client's daily operations. Asked for by "Addons" rows of `process` at 10
// to 13 whose `Parameters_0` names one of three steps, served in this order:
//
//   "Taddon_ekvo_ClasificaCfdisVartel"  ClasificaCfdisVartel (the row's Id):
//       every CFDI of the row's company flagged 61 in `Status_Process`
//       (set by the client): each line's description read against the two
//       rule tables below; a "VentaPrendas" line not yet linked to a daily
//       operation takes the branch's sales of the CFDI's day, of its pawn
//       line, or of the pawn line whose sales are the CFDI's total within
//       0.05; the CFDI's flag goes to 0
//   "Taddon_ekvo_ClasificaCfdisOP"      ClasificaCFDiOP (the row's Id): every
//       daily operation of the company flagged 61: the lines of the CFDI of
//       its sales document linked to it, its sales copied onto the
//       "VentaPrendas" lines; its flag goes to 0
//   "Taddon_ekvo_AgrupaVentas"          Agrupa_VentasPrendas (the row's
//       Company): the company's unmatched "VentaPrendas" lines of CFDI 3.2
//       income invoices of a period (settings below) grouped by day and
//       series; a group whose total is a pawn line's sales of its branch and
//       day within 0.02 records them on its first line
//
// A step answering "OK" (nothing left to do) closes its row at 70 with the
// answer, `Long_Parameters_0` emptied and the session's now in
// `Delivery_DateTime`; "PROCESANDO REGISTROS" (records handled, to be asked
// again) leaves the row as it is, for the next run, and an error (a step
// that raised: "Error: " and the server's reason) leaves it there saying why
// in `Last_Status_Info` ("En espera: " and the error). So a
// classification row normally takes two runs. A row the database's
// comparison selected whose code differs in letter case gets 9 and
// "Parameters_0 = null".
//
// Whole or nothing: each flagged CFDI (its lines and its flag), and each
// flagged operation (its CFDI's lines and its flag), is one unit of work; a
// failure rolls it back, marks it 9 and names it and the reason in the event
// log, and the others go on. An operation whose sales document has no CFDI
// is marked 9 too. With several CFDI of one sales document, the stamped one
// (70 or 71) is taken first, then the lowest Id.
//
// Daily sales are read from `xx_operacion_diaria` of the CFDI's company,
// branch and day; the pawn line is compared without regard to letter case
// ("ALHAJAS" finds "Alhajas"), and of several rows the lowest Id counts. A
// component is the sum of its two columns (less the two smelting columns in
// the form without smelting sales) and 0 when any of them is Null. The
// branch is the company's `business_units` row whose `Serie` is the `Id` of
// the company's `series` row of the CFDI's series code; none found, the
// sales read as none (zero).
//
// Settings (entity database, `[EKVO]`): `AgrupaVentasDesde`,
// `AgrupaVentasHasta` (eight digits, defaults "20160101" and "20160220"):
// the grouped period, its last day left out.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <string>
#include <string_view>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons::ekvo {

// The step codes of `Parameters_0`: fixed texts the front end writes.
inline constexpr std::string_view kClassifyLinesCommand = "Taddon_ekvo_ClasificaCfdisVartel";
inline constexpr std::string_view kLinkOperationsCommand = "Taddon_ekvo_ClasificaCfdisOP";
inline constexpr std::string_view kGroupSalesCommand = "Taddon_ekvo_AgrupaVentas";

// The answer of a classification step that handled flagged records and is
// to be asked again (a fixed text).
inline constexpr std::string_view kProcessingAnswer = "PROCESANDO REGISTROS";

// The settings of the grouped period (section EKVO).
inline constexpr std::string_view kGroupSalesFromKey = "AgrupaVentasDesde";
inline constexpr std::string_view kGroupSalesToKey = "AgrupaVentasHasta";

// A line's pawn line and class of income read from its description.
struct TLineClass {
  std::string_view pawn_line;       // "ALHAJAS", "AUTOS", "PLATA", "VARIOS", "OTROS INGRESOS" or "No Identificado"
  std::string_view classification;  // rule table 2's class, or "No Identificado"
};

// Rule table 1 on the description with a-z raised (the first of "ALHAJAS",
// "AUTOS", "PLATA", "VARIOS", "AUTO" contained gives the pawn line), then
// rule table 2 on the description as stored, case-sensitively (the first
// phrase contained gives the class, and some replace the pawn line).
TLineClass ClassifyDescription(std::string_view description);

class Taddon_ekvo_ClasificaCfdisVartel {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Serves the three steps' queued rows once; answers "". A lost link, or a
  // failed read of the queue itself, raises, leaving the rows not yet
  // answered as they are; a step that raises otherwise is logged and its
  // row left for the next run, saying why.
  std::string Execute_Bulk();

  // The steps, each answering "OK", "PROCESANDO REGISTROS" or "Error: No
  // recs" (no request `process_id`); Agrupa_VentasPrendas answers "OK", or
  // "Error: " and the groups that failed (each logged). A failed read of
  // the flagged records raises.
  std::string ClasificaCfdisVartel(const std::string& process_id);
  std::string ClasificaCFDiOP(const std::string& process_id);
  std::string Agrupa_VentasPrendas(const std::string& company);

 private:
  // One flagged CFDI or operation as its unit of work; false when it failed
  // (rolled back, marked 9 and logged).
  bool ClassifyInvoice(const std::string& company, const std::string& id);
  bool LinkOperation(const std::string& company, const std::string& id);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons::ekvo
