// Taddon_halvorin_processFiles: the Halvorin client's add-on. The client's
// own accounting system hands its data over as files dropped into a folder
// of the inbox tree; each run registers the new files as `process` rows
// (Status 0, registered, with the file zipped as their attachment), works
// the queued rows (Status 10) of the add-on's steps through their handlers,
// links staged journal lines to the client's CFDI and exports the staged
// journals into the ledger.
//
// One run (`Execute_Bulk`, once per cycle of an entity whose
// `[HALVORIN] ExecuteProcessAddon` is on):
//   1. the folder intake (`Upload_FTP`, below);
//   2. the steps A00-01 to A01-02 (`THalvorinSteps()` rows 2-6);
//   3. when `[HALVORIN] ExecuteProcessOldProcess` is not "off" (default
//      "off"), the older steps, the linking run among them (rows 8-24).
// Each step selects the queued rows of its `Process_Type` and hands each one,
// or each item selected for it, to its handler. A step whose handler is not
// installed leaves its rows queued and logs so once per run.
//
// Every row is worked in a unit of work of its own, its outcome inside it: a
// handler that raises rolls its row's work back and the row ends 9 with
// "Error: ", the class and the message; the walk goes on with the next row.
// A lost database link ends the run (the rows stay queued).
//
// Values of rows and files enter statements only as literals; a year or a
// month of a request that is not a whole number in range ends its row 9. The
// deployment's statements of `xx_process_files_config` run on the report
// account of "db.ini", read-only, and must answer `Id` and `Company`.
//
// Log lines go to the program's event log at Info level, each beginning with
// the entity's id and ": " (several workers log at once).
//
// Thread safety: an object belongs to the entity worker's thread for one run.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/KVX.Currency.h"

namespace dac {
class TUniQuery;
class TVirtualTable;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

// What a handler is handed: the id of a process row or of a record (a CFDI,
// a staged journal line, a journal number, a journal master), the company
// where its step names one, the reference links' clearing flag ("0" or
// "1", "" elsewhere), and the period of a journal export by number.
struct THalvorinItem {
  std::string id;
  std::string company;
  std::string clearing;
  std::string year = {}, month = {};
};

// A handler answers "OK..." for success, any other text for a failure. A
// handler of a row its step leaves to it writes the row's outcome itself.
using THalvorinHandler = std::function<std::string(const THalvorinItem&)>;

// The handlers the steps call, one slot each.
enum class THalvorinHandlerId : int {
  CFDI_Xml_FillUserFields,
  Xls_LoadAndFill_xx_RefCfdi,
  Xls_LoadAndFill_xx_RefCfdiEg,
  CFDI_Emitidos_LinkToGlJournalsImport,
  CFDI_Recibidos_LinkToGlJournalsImport,
  CFDI_Cancel_Vendor,
  Process_BegBalance,
  Process_EndBalance,
  Process_MovBalance,
  Process_VirtualBalance,
  Update_Vendors_Bank,
  Xls_LoadAndFill_GlJournalsImport,
  Update_Vendors,
  CFDI_Cancel_QMR,
  CFDI_Update_Collect,
  Export_Journals,
  Export_Journal_Master,
  Export_Journal_Detail,
  Export_Journal_Detail_Script,
  CFDI_Update_OtherPayment,
  Update_Foreign_Invoice,
  CFDI_Update_UniqueID_Reception,
  CFDI_Update_Parts,
  CFDI_Update_Banks,
  CFDI_Cancel_TXT,
  Fix_Journals_Descriptions,
  kCount
};
inline constexpr size_t kHalvorinHandlerCount = static_cast<size_t>(THalvorinHandlerId::kCount);

// Who writes the outcome of a step's process row.
enum class THalvorinAnswer {
  None,           // no process row (the intake, the linking run)
  Handler,        // the handler writes it
  DriverDone,     // the driver: 70 once its items were handed over
  DriverJoined,   // the driver: 70 or 9 by the joined answers of the walk
  DriverOkOnly,   // the driver on an "OK" answer (70, the delivery time kept); else the handler
  DriverOkOrError // the driver: 70 on "OK", 9 on "Error", others stay queued
};

// One step of a run, in run order. Labels, codes, references and switch
// keys are fixed texts of the client's deployment.
struct THalvorinStep {
  std::string_view label;        // written in log lines
  std::string_view processType;  // "" for the intake and the linking run
  std::string_view reference;    // the statements' reference tag
  std::string_view switchKey;    // "" for none
  std::string_view switchDefault;
  THalvorinHandlerId handler;
  THalvorinAnswer answer;
  bool takesWork;    // sets vProcess_info for each row it hands over
  bool withCompany;  // the row's Company goes to the handler
};

// The 24 steps; rows 1-6 always run, 7 is the older steps' switch.
std::span<const THalvorinStep> THalvorinSteps();

// ---- the folder intake's recognition rules --------------------------------

// One registration a file name asks for: its `Process_Type` and
// `Parameters_0` to `Parameters_4` (nullopt: not set).
struct THalvorinFileMatch {
  std::string_view processType;
  std::array<std::optional<std::string>, 5> parameters;
};

struct THalvorinRecognition {
  std::vector<THalvorinFileMatch> matches;
  // Why a name that carries a marker and an accepted extension is not
  // registered (a month outside 1-12), for the log.
  std::vector<std::string> refusals;
};

// The rules tested on a lower-cased file name with its extension, in their
// order; a name matching several rules gets each registration. A rule
// matches when the name holds its marker, its extension is one the rule
// accepts, and the four characters after the marker are a year and the two
// after them a month (digits only, year above 0, month 1-12). The balance
// markers are "balfinal" and "balmov" followed by each of `balanceCodes`
// (lower-cased). Pure: reads nothing but its arguments.
THalvorinRecognition RecognizeHalvorinFile(std::string_view lowerName,
                                           std::span<const std::string> balanceCodes);

// ---- the client's reference lists -------------------------------------------

// The two CFDI reference lists: the issued ("EM") and the received ("RE").
enum class THalvorinRefList { Issued, Received };

// A sheet record converted into the `xx_refcfdi` columns it fills, each with
// its literal; or, when a text does not fit its column, the refusal naming
// the header. Headers are compared trimmed and lower-cased; unknown ones are
// ignored. Texts are trimmed; a date is read by the cell readers (day-first
// or "yyyy-mm-dd", a time dropped); a decimal only as a plain decimal ("."
// decimals, no thousands separator, halves to even at four decimals); a
// value that does not read leaves its column unset; the received list's
// status is a whole number or 0. Pure.
struct THalvorinRecord {
  std::vector<std::pair<std::string, std::string>> columns;
  std::string refused;
};
THalvorinRecord RefCfdiRecord(THalvorinRefList list, std::span<const std::string> headers,
                              std::span<const std::string> cells);

// Whether `item` is one of the comma-separated items of `list` (each
// trimmed; "A312," holds "A312", not "12"). Pure.
bool HalvorinListHasItem(std::string_view list, std::string_view item);

// The folio helpers of the staged lines' references. Pure.
// The characters of `text` that are in `valid`, in their order.
std::string StripNonConforming(std::string_view text, const std::bitset<256>& valid);
// The digits "0" to "9" of `text`.
std::string StripNonNumeric(std::string_view text);
// The folio a reference names: the whole text as a signed 64-bit whole
// number, else its digits read as one ("A-00123" 123, "12/34" 1234), else 0
// (no digits, or too many). Never raises.
int64_t CFDI_Folio(std::string_view text);

// ---- the issued CFDI's addenda -----------------------------------------------

// What the customer addenda of one of the client's issued CFDI give its
// invoice row and concept lines, read from the stored XML text. The addenda
// is the Comprobante's own `Addenda` element (whatever its attributes); its
// kind is "SinAddenda" when it is missing or empty, else "<AddendaA>",
// "<AddendaP>" or "<AddendaM>" by the first of these elements found at any
// depth, else "AddendaOtra", with "<Remisiones>" appended when it holds a
// delivery-note block. The first element whose local name begins with
// "Documento" gives the six document values (attribute names in any case; a
// missing one is ""). Concept lines are the `Conceptos` element's child
// elements, counted from 1; each gets the `remision` of the delivery note
// at its position (0 past the last), or, without delivery notes and when
// the first concept's `unidad` is "remision" in any case, the lines whose
// `unidad` is "remision" get their `descripcion`; a value is a 32-bit whole
// number or "0". Refused, with nothing else filled: a text that does not
// parse, a root that is no Comprobante, and a document value longer than
// kHalvorinTextColumn characters. Pure; raises nothing of its own.
struct THalvorinAddendaFields {
  std::string kind;                     // User_Field1
  bool hasDocument = false;             // User_Field2 to User_Field7 are written
  std::array<std::string, 6> document;  // numeroDoc, referencia, division, referenciaFactura, claveCliente, tipoDoc
  std::vector<std::pair<int64_t, std::string>> lines;  // concept line and its delivery-note number
  std::string refused;
};
THalvorinAddendaFields HalvorinAddendaFields(std::string_view xmlText);

// One line of a client's ledger auxiliary: its sheet texts (by header,
// trimmed and lower-cased; dates as shown, other cells as stored) converted
// into the staging columns they fill, or the refusal naming the column (a
// text longer than its column, an amount that is no plain decimal). Pure.
struct THalvorinAuxLine {
  std::vector<std::pair<std::string, std::string>> columns;  // the plain columns, with their literals
  std::string refused;
  bool hasDocument = false, hasAmount = false, hasPeriod = false;
  std::string document, account, key, year, month, currency, secondCurrency, reference, vendor;
  Currency amount, secondAmount;
};
// The headers whose cells are read as shown (dates).
bool HalvorinAuxShownHeader(std::string_view header);
THalvorinAuxLine AuxiliaryLine(std::span<const std::string> headers, std::span<const std::string> cells);

// The longest text a staging column of the add-on takes, in characters.
inline constexpr size_t kHalvorinTextColumn = 255;

class Taddon_halvorin_processFiles {
 public:
  // The handlers that have landed are installed; the other slots are empty.
  Taddon_halvorin_processFiles();
  ~Taddon_halvorin_processFiles();
  Taddon_halvorin_processFiles(const Taddon_halvorin_processFiles&) = delete;
  Taddon_halvorin_processFiles& operator=(const Taddon_halvorin_processFiles&) = delete;

  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // One run (see above). Answers "Error: al abrir la tabla gl_batches." when
  // a journal export step could not read the company's batches (the run
  // stops there, the step's first row waiting with "En espera: " and that
  // text), else "". Raises only for a lost database link or a failure
  // outside any row (the worker logs it).
  std::string Execute_Bulk();

  // The folder intake: every regular file in a direct sub-folder of
  // InBox + EntityId + "/" + `[HALVORIN] IntakeCompany` + "/Addons/" whose
  // name a rule recognises and that is not registered yet becomes, in one
  // transaction, a `process` row at 0, its `attachments` row (the file
  // zipped as one Deflate entry) and one `ftp_files` row per rule. A file is
  // read only when it is settled (its last change at least
  // `[processInBox_UploadFiles] MinFileAgeSeconds` old, default 10, and
  // unchanged while read); links are never followed, FIFOs never opened.
  // Files above `[HALVORIN] IntakeMaxFileMB` (default 50), names longer
  // than 255 bytes and new files past `[HALVORIN] IntakeMaxFilesPerRun`
  // (default 500) wait, logged. Without `IntakeCompany` nothing is taken in.
  void Upload_FTP();

  // The CFDI reference lists of request `vid`: the first workbook of its
  // attachment, its first sheet, one `xx_refcfdi` row per record ("EM" or
  // "RE"), in one transaction with the request's outcome. A file whose
  // content was loaded before for the company and list, and a received list
  // whose file name was, is refused ("Archivo: <name> Cargado
  // Previamnete"). Answers and writes into the request "OK" (70) or the
  // refusal (9): the road's answers, "No se puede abrir el archivo: <name>",
  // the sheet reading's answer, a text too long for its column named by
  // record and column, or "Error: <class> <message>" for a failure; nothing
  // of a refused request stays. "Error: No recs" when the request is gone.
  std::string Xls_LoadAndFill_xx_RefCfdi(const std::string& vid);
  std::string Xls_LoadAndFill_xx_RefCfdiEg(const std::string& vid);

  // The ledger auxiliaries of request `vid` staged: every workbook of its
  // attachment (.xls, .xlsx) a `gl_journals_import_master` batch
  // (`Parameters_2`, `Parameters_3`) and one `gl_journals_import_detail` line
  // per sheet row up to the first blank "g/l", with its posting-key sides,
  // its period, the CFDI of its company whose `Unique_Id` is its document
  // number (marked with the period and the number in `xx_polizas`, linked
  // unless its account says not) and a foreign vendor's invoice columns;
  // all in one transaction with the request's outcome. Answers as the
  // reference lists do, "OK: <n> líneas" naming the lines whose posting key
  // is unknown, or the refusal with workbook, row and column.
  std::string Xls_LoadAndFill_GlJournalsImport(const std::string& vid);

  // The client's vendor master of request `vid` (its .xls workbooks' first
  // sheets): one contact of the request's company per vendor code (`Id`),
  // created or updated with the name and country when the sheet has their
  // columns, the RFC from a filled cell (blanks, "-" and "/" removed), the
  // supplier role (1 for "MX", else 3) and, for a vendor that is also a
  // customer, the customer code and role; what the sheet does not carry
  // keeps its value. All in one transaction with the request's outcome;
  // answers as the other loads ("OK: <n> proveedores").
  std::string Update_Vendors(const std::string& vid, const std::string& company);
  // The vendors' bank data of request `vid`: on the company's existing
  // contacts, the bank key, the beneficiary account (a number cell in whole
  // digits) and the tax authority's three-digit bank code of the key
  // (`xx_bank_key`). Rows whose vendor or
  // bank key is not found change nothing and are counted in the answer.
  std::string Update_Vendors_Bank(const std::string& vid, const std::string& company);

  // The addenda of the client's issued CFDI `AElecInvoiceId` (of its
  // company) into the invoice's user fields: its kind in `User_Field1`
  // ("SinAddenda", "<AddendaA>", "<AddendaP>", "<AddendaM>" or
  // "AddendaOtra", followed by "<Remisiones>" when it lists delivery notes),
  // the attributes of its document element into `User_Field2` to
  // `User_Field7` (names in any case), and each concept line's delivery-note
  // number into `Detail_User_Field1` of its detail row (by line, the concepts
  // counted as elements). Answers "OK"; raises when the invoice is missing
  // or its XML does not parse (the caller rolls its work back).
  std::string CFDI_Xml_FillUserFields(const std::string& AElecInvoiceId);

  // The staged journals of the issued CFDI `vid`'s company that account for
  // it, found by the rule cascade "A0101-001" to "A0101-005b" (its addenda
  // reference, its "EM" reference rows, the journals' references, its
  // concept lines' delivery notes), each recorded once in
  // `xx_cfdi_link_gl_journals_import` and stamped on the journal's lines.
  // Answers "OK" and how many links it made; raises on a failed statement
  // (the caller rolls the CFDI's work back).
  std::string CFDI_Emitidos_LinkToGlJournalsImport(const std::string& vid, const std::string& company);
  // The staged journal of the received CFDI `vid`'s company that booked it,
  // found by the rule cascade "A0102-001" to "A0102-005c" (its folio against
  // the lines' references with the vendor, amount or year, the configured
  // vendors' client codes `[HALVORIN] VendorRfcList1`/`VendorCode1` and
  // `VendorRfcList2`/`VendorCode2`, its "RE" reference row), at most one,
  // recorded once and stamped with the vendor code ("sinVendor" for a
  // sender without a contact of the company). Answers "OK" and how many
  // links it made; raises on a failed statement.
  std::string CFDI_Recibidos_LinkToGlJournalsImport(const std::string& vid, const std::string& company);

  // The bank transfer that paid staged vendor line `vid`: the vendor (a
  // contact of the line's company, `xx_vendor`), the bank line of the
  // clearing journal `xx_clrngdoc` on one of the company's own accounts (the
  // first by `Id`) and that account give origin, destination, date,
  // beneficiary, RFC, amount, currency and rate, written on both lines
  // (amounts by each line's own rate and second-currency amount). A missing
  // vendor, bank line or account, or the vendor `[HALVORIN]
  // BankExcludedVendor`, writes nothing. Answers "OK"; raises on a failed
  // statement.
  std::string CFDI_Update_Banks(const std::string& vid, const std::string& company);

  // The received CFDI of staged line `vid` (its company's invoices, found
  // in the run's invoice list). Reference mode (`clearing` "0"): the
  // company's income CFDI ("ECfdi33InR", else a credit note "ECfdi33EgR")
  // whose number is the folio of the line's reference and whose issuer is
  // the line's vendor fills every line of the journal still without one
  // and is a further document of the others; the invoice is marked with
  // the journal (`xx_anio`, `xx_mes`, `xx_polizas` by whole item); without
  // one the line's `xx_Observaciones` is "Falta Comprobante <folio> <RFC> -
  // <name>". Clearing mode: the line's CFDI is carried over to the lines of
  // its clearing journal `xx_ClrngDoc` the same way. Answers "OK"; raises
  // for a missing line or a journal number that is no whole number (the
  // caller rolls the line's work back).
  std::string CFDI_Update_UniqueID_Reception(const std::string& vid, const std::string& company,
                                             const std::string& clearing);
  // The client's issued CFDI that invoiced the delivery note staged line
  // `vid` books (the folio of its reference, a delivery note of the line's
  // company's invoice lines) fills the line (the invoice's receiver RFC) or
  // is its further document, and the invoice is marked with the journal;
  // without one the line's `xx_Observaciones` is "Remisión <n> no tiene
  // CFDI". Answers "OK"; raises for a missing line.
  std::string CFDI_Update_Parts(const std::string& vid, const std::string& company);
  // CFDI `uuid` recorded once (by UUID in any case) among the further
  // documents of staged line `lineId` with its RFC, total, currency and
  // rate; again, only its request `processId` is set. Answers "OK"; raises
  // on a failed statement.
  std::string CFDI_Update_transaction(const std::string& lineId, const std::string& uuid, const std::string& taxId,
                                      Currency total, const std::string& currency, Currency exchange,
                                      const std::string& processId);

  // The foreign invoice of staged line `vid` from the line and its vendor
  // (a contact of the line's company): number, tax id, total, currency and
  // rate (a flagged vendor's invoice in pesos at 1, else the second-currency
  // amount and its rate, halves to even at four decimals). A line it cannot
  // complete keeps its values, the reason in `xx_Observaciones` and the log.
  // Answers "" as the linking run expects, "Error..." for that reason.
  std::string Update_Foreign_Invoice(const std::string& vid);
  // Staged line `vid`'s CFDI (of its company) as a payment by compensation
  // ("17") in the other-method columns. Answers "OK", "" for a line without
  // a CFDI; raises on a failed statement.
  std::string CFDI_Update_OtherPayment(const std::string& vid, const std::string& company);

  // The client's trial balance reports of request `vid` into
  // `trial_balances` of its company, version (`Parameters_3`), year
  // (`Parameters_1`, four digits) and month (`Parameters_2`, 1-12, stored as
  // two digits): every workbook of its attachment (.xls, .xlsx), all in one
  // transaction with the request's outcome, each report once per company
  // and kind (by its content). The beginning load adds column K of each
  // plain account (rows 14 to "P&L Result") to its beginning balance, after
  // checking that the range of J7 is one month; the ending load first
  // carries the previous month's ending balances forward as beginning
  // balances of the accounts the month lacks, then adds column K to the
  // ending balances; the movements loads add columns H and J of each
  // account (rows 7 on) to the debits and credits of the accounts the month
  // has. Answers "Error: No recs" when the request is gone, else writes and
  // answers "OK: <n> cuentas" (naming rows and accounts passed over) or the
  // refusal naming workbook, row and column; a workbook that loads nothing
  // is refused.
  std::string Process_BegBalance(const std::string& vid, const std::string& company);
  std::string Process_EndBalance(const std::string& vid, const std::string& company);
  std::string Process_MovBalance(const std::string& vid, const std::string& company);
  std::string Process_GapBalance(const std::string& vid, const std::string& company);
  // The posting-key listings of request `vid` added into the existing
  // version "1" rows of its company: each line by its posting key's side
  // (`xx_posting_keys`) to the debits (a debit key), the credits (a credit
  // key, the amount's sign turned) or, with "balances" 1, the beginning
  // balance; a line whose key or row (exactly one) is not found is passed
  // over and named. Frame and answers as the trial balance loads.
  std::string Process_VirtualBalance(const std::string& vid, const std::string& company);
  // An "Aux" workbook's header row ("documentno" among rows 1-10) moved to
  // row 1, saved in place. Answers "OK", or an error for a file whose name
  // is not ".xlsx" (it is saved as one) or that cannot be read or saved.
  std::string Debug_File(const std::string& Filename, const std::string& File_Type);

  // The client's cancellations: the stored CFDI of the request's company
  // that its files name marked cancelled (75), no provider contacted; all
  // in one transaction with the request's outcome. `CFDI_Cancel_QMR`: the
  // .xls workbooks' sheet "Comprobantes" ("serie", "folio", issued by the
  // company's RFC); `CFDI_Cancel_Vendor`: sheet "Datos" ("folio fiscal", the
  // UUID); they answer and write "OK: <n> CFDI cancelados" (naming rows
  // that find no CFDI or more than one) or the refusal. `CFDI_Cancel_TXT`:
  // the .txt files ("~"-delimited, UUID in field 1, the date in field 12,
  // recorded with the request as `Cancel_User_Id`); answers "OK: ..." for
  // the driver to write, else writes and answers the refusal.
  std::string CFDI_Cancel_QMR(const std::string& vid);
  std::string CFDI_Cancel_Vendor(const std::string& vid);
  std::string CFDI_Cancel_TXT(const std::string& Process_Id);

  // The client's collections of request `vId`: for each row of its
  // workbooks' first sheets, the CFDI of the invoice journal "documentno"
  // (of the request's company) carried to the staged lines of its clearing
  // journal "clrng doc.": a line without a CFDI takes it, every line gets
  // it as a further document; lines at 10 or 70 go to 11. All in one
  // transaction with the request's outcome ("OK: <n> líneas", naming rows
  // whose journal has no CFDI, or the refusal).
  std::string CFDI_Update_Collect(const std::string& vId);
  // The placeholder descriptions ("...") of the staged journals of request
  // `vid`'s company and period: at most 1,000 journals not looked at yet,
  // each given the first other description of its lines (trimmed; any
  // period of the company) as journal and line description and marked
  // looked at (`status_process` 10), each journal in a unit of work of its
  // own. Answers "OK" when none was left, "In Process" after a portion, or
  // "Error: ..." for the journal that failed (its changes undone, those
  // before it kept). `company` is not used: the request's own counts.
  std::string Fix_Journals_Descriptions(const std::string& vid, const std::string& company);

  // The staged journals into the ledger. A journal's master is found by
  // company, type, year, month and number (the staged number read as a
  // whole number: 00123 is 123) and joined only while at 5, 7 or 10; else
  // it is made (its batch "<Anio><Mes>-<Tipo_poliza>" found or made). A
  // journal's lines (numbered after the master's existing ones), their
  // documents and payment rows and the staged lines' 10 are written in one
  // unit of work; a failure undoes that journal alone and answers "Error:
  // ...", its lines staying staged. Each raises `vCountJournalDetail` by
  // the lines it writes.
  //
  // Journal number `vid`: the company's pending lines of that number in
  // the period, masters made at 10, lines with new ids.
  std::string Export_Journals(const std::string& vid, const std::string& company, const std::string& year,
                              const std::string& month);
  // Request `vid`: for each journal number with pending lines of the
  // request's company and period, its master (made at 5), and its id
  // stamped on those lines. Answers "OK", or the failed journals' answers
  // (each naming its journal); `vCountJournalMasters` tells how many
  // masters it made or joined all the same.
  std::string Export_Journal_Master(const std::string& vid, const std::string& company);
  // Master `vid`: its stamped pending lines of its company and period, with
  // their staged ids; a master at 5 ends at 7.
  std::string Export_Journal_Detail(const std::string& vid);
  // Request `vid` ("QMR_GLZlk4"): the pending lines of its company and
  // period whose stamped master is of that company and period and at 5, 7
  // or 10 copied by set statements (one payment row per line with every
  // group present), marked 10, the period's masters at 5 released to 10,
  // and the request finished "OK", all in the caller's unit of work; a
  // failing statement raises (the caller rolls it all back).
  std::string Export_Journal_Detail_Script(const std::string& vid);

  // A named sheet of a workbook file (.xls or .xlsx by content) into `rows`:
  // row 1 names the fields, one record per non-blank row, texts as stored.
  // Answers "OK" or "error connection to db" (the cause logged).
  std::string ConnectFile(const std::string& Filename, const std::string& sheetName, dac::TVirtualTable& rows);

  // A handler slot: tests and the handlers' units install handlers here.
  THalvorinHandler& Handler(THalvorinHandlerId id) { return handlers_[static_cast<size_t>(id)]; }

  // The company's `electronic_invoice` rows, read once per run and company
  // (the run's invoice lists; a row or line is searched in its own
  // company's). Raises when they cannot be read.
  dac::TUniQuery& CompanyInvoices(const std::string& company);
  // The company's `gl_batches` rows, read once per run and company, again
  // with `reread`; null when they cannot be read.
  dac::TUniQuery* CompanyBatches(const std::string& company, bool reread = false);

  // True once this run handed over work that the linking run completes.
  bool vProcess_info = false;
  // Journal lines the export handlers wrote since the export step began
  // (the handlers raise it; the steps stop at their cap).
  int32_t vCountJournalDetail = 0;
  // Journal masters the last master export made or joined, its failures
  // aside (their lines still have to follow).
  int32_t vCountJournalMasters = 0;

 private:
  // The work of a load of request `vid` inside its unit of work, then its
  // outcome written (.Loads.cpp).
  std::string LoadRequest(const std::string& vid, const std::function<std::string(const std::string& company)>& load);
  std::string LoadRefList(const std::string& vid, const std::string& company, THalvorinRefList list);
  std::string LoadAuxiliaries(const std::string& vid, const std::string& company);
  std::string LoadVendors(const std::string& vid, const std::string& company, bool banks);
  // The trial balance loads (.Balances.cpp), the cancellations
  // (.Cancellations.cpp) and the collections (.Collections.cpp).
  enum class TBalanceLoad { Beginning, Ending, Movements, Gap };
  std::string LoadBalances(const std::string& vid, const std::string& company, TBalanceLoad kind);
  std::string LoadVirtualBalance(const std::string& vid, const std::string& company);
  std::string CancelFromSheets(const std::string& vid, const std::string& company, bool vendor);
  std::string LoadCollections(const std::string& vid, const std::string& company);
  // Records the link of CFDI `uuid` (of `company`) to journal `journal`
  // once (by UUID, journal and, above 0, line) and stamps the journal's
  // lines with the reference, the rule and `third`; answers whether a link
  // row was added.
  bool RecordJournalLink(const std::string& company, const std::string& uuid, const std::string& cfdiDateTime,
                         const std::string& journal, const std::string& journalDate, const std::string& rule,
                         const std::string& reference, const std::string& third, int64_t line);

  // The run's pieces (addon_halvorin_processFiles.cpp, .OldSteps.cpp,
  // .Linking.cpp).
  class TRun;

  TKVXUserSession* FKVXUserSession = nullptr;
  std::array<THalvorinHandler, kHalvorinHandlerCount> handlers_;
  std::map<std::string, std::unique_ptr<dac::TUniQuery>> invoices_, batches_;
};

}  // namespace kvx::addons
