/*
 * Turns each queued GLExport1 row into a CSV file of one company's posted journal lines for a year
 * and month, stored as an attachment linked to that row. Execute_Bulk reads the queued ids and
 * hands them one by one to CreateSAPcsv, which works inside RunRequest: parameters are checked,
 * the ledger is queried, CsvLines formats the result through CsvField, and the text is converted
 * and stored. A step that cannot go on returns a reason starting with "Error:" in place of "OK".
 * The session must be set before either method runs, since both dereference it at once.
 */
#include "process/journals/processExportGLTransactions.h"

#include <optional>
#include <string_view>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/journals/KVX.LedgerPeriod.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::process::journals {

namespace {

constexpr char kQueueRef[] = "TprocessExportGLTransactions GLExport1";
constexpr char kRowRef[] = "TAddon_feltrux_processSAP";

// The file's column names, as SAP importers read them (fixed texts).
constexpr const char* kHeader[] = {
    "Tipo", "Num", "Fecha", "Concepto", "Id Centro de Costos", "Centro de Costos", "Id del Cliente",
    "Nombre del Cliente", "Id Clave Imptos. Aux 2", "Clave de Imptos. Aux 2", "NumCta", "Descripcion de la Cta.",
    "Concepto de la Transaccion", "No de Documento", "Debe", "Haber", "No Cheque", "Banco Cheque",
    "Cta. Origen Cheque", "Fecha Cheque", "Monto Cheque", "Benef Cheque", "RFC Cheque", "Cta. Origen Transf.",
    "Banco Origen Transf", "Monto Transf", "Cta. Destino Transf", "Banco Destino Transf", "Fecha Transf",
    "Benef Transf", "RFC Transf", "UUID_CFDI", "Monto CFDI", "RFC CFDI"};
// Columns 17 to 31: the cheque and transfer of a line, never filled here.
constexpr int kNotApplicable = 15;

// The leading whole number of a text, blanks before it skipped; 0 when none.
int64_t LeadingWhole(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t v = 0;
  // The bound is tested before a digit is taken, so v stops at nine significant digits and cannot
  // overflow: "12345678901" gives 123456789. The first character that is not a digit ends the
  // number, so "2024-A" gives 2024.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v < 100000000; ++i) v = v * 10 + (text[i] - '0');
  return negative ? -v : v;
}


std::string Amount(dac::TDataSet& q, std::string_view f) { return fields::Amount(q, f).ToString(); }

// The file of the rows of `q`, in UTF-8.
std::vector<std::string> CsvLines(dac::TUniQuery& q) {
  std::vector<std::string> lines;
  std::string header;
  // The comma is added after each name, so the header ends with one; the data lines below put
  // commas only between fields.
  for (const char* name : kHeader) header += CsvField(name, true) + ",";
  lines.push_back(header);
  for (q.First(); !q.Eof(); q.Next()) {
    // Reads from the row the query stands on, so it has to be made and used before q.Next().
    auto text = [&](std::string_view f, bool quoted) { return CsvField(fields::Text(q, f), quoted); };
    std::string line = text("type_doc", false) + "," + std::to_string(fields::Whole(q, "number")) + "," +
                       DateToDDMMYYYY(q.FieldByName("date").AsDateTime()) + "," + text("description", true) + "," +
                       text("business_unit", false) + "," + text("bu_name", true) + "," + text("contact", false) +
                       "," + text("contact_name", true) + "," + text("auxiliary2", false) + "," +
                       text("tax_name", true) + "," + text("account", false) + "," +
                       text("account_description", true) + "," + text("detail_description", true) + "," +
                       text("document", true) + "," + Amount(q, "debit") + "," + Amount(q, "credit");
    // Sixteen fields come before these fifteen and three after them, which makes the 34 of
    // kHeader. A column added on either side has to be added to kHeader in the same place.
    for (int i = 0; i < kNotApplicable; ++i) line += ",N/A";
    line += "," + text("SAT_Cfdi_UUID", true) + "," + Amount(q, "SAT_Cfdi_Amount") + "," +
            text("SAT_Cfdi_TaxId", true);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::string CsvField(const std::string& value, bool quoted) {
  // A plain identifier such as 1100-01 passes unchanged. Otherwise the value is wrapped and each
  // inner quote doubled, so a"b becomes "a""b".
  if (!quoted && value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string TprocessExportGLTransactions::Execute_Bulk() {
  const TStatements db(*FKVXUserSession, kQueueRef, TAnswerForm::Plain);
  // The ids are collected before the first export starts. The answer of a single row is not used
  // here, so a row that fails with a reason does not stop those after it.
  for (const std::string& id : TRequest::QueuedIds(db, queue::kGLExport1)) CreateSAPcsv(id);
  return "OK";
}

std::string TprocessExportGLTransactions::CreateSAPcsv(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRowRef, TAnswerForm::Plain);
  // A failed export leaves nothing but its outcome.
  static const TRequestSelection kNamedRow{""};
  static const TRequestFrame kFrame{"gl_export_csv", TFinishFields::WithoutDeliveryTime, kMessageOnly,
                                    TOutcomeLanding::AloneAfterRollback};
  const std::optional<std::string> answer =
      RunRequest(s, db, vid, kNamedRow, kFrame, [&](const TRequest& request) -> std::optional<std::string> {
        const std::string company = request.Company();
        const int64_t year = LeadingWhole(request.Text(0));
        // The year falls back to 0 when it has no leading digits, but a month LedgerMonth does not
        // accept ends the row here, before any query.
        const std::optional<int> month = LedgerMonth(TrimControls(request.Text(1)));
        if (!month) return "Error: Mes inválido: '" + request.Text(1) + "'";
        const std::string type = request.Text(2);

        dac::TUniQuery q;
        if (!db.TrySelect(q, "SELECT [Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company)))
          return "Error: No fue posible abrir la tabla legal_entities";
        // The WHERE conditions on jm drop detail lines without a master, while the other LEFT
        // JOINs keep a line whose business unit, contact, tax or account is not found; its name is
        // then Null. The type condition is added only when a type was given.
        const std::string sql =
            "SELECT [jm].[type_doc], [jm].[number], [jm].[date], [jm].[month], [jm].[year], [jm].[description], "
            "[jm].[status], [jd].[line], [jd].[business_unit], [bu].[name] AS bu_name, [jd].[contact], "
            "[co].[name] AS contact_name, [jd].[auxiliary2], [tax].[description] AS tax_name, [jd].[account], "
            "[acc].[description] AS account_description, [jd].[description] AS detail_description, "
            "[jd].[document], [jd].[debit], [jd].[credit], [jd].[SAT_Cfdi_UUID], [jd].[SAT_Cfdi_Amount], "
            "[jd].[SAT_Cfdi_TaxId] FROM *database*.[gl_journals_detail] jd "
            "LEFT JOIN *database*.[gl_journals_master] jm ON [jd].[id_journal]=[jm].[id] "
            "LEFT JOIN *database*.[business_units] bu ON [jd].[business_unit]=[bu].[id] "
            "LEFT JOIN *database*.[contacts_legal_entities] co ON [jd].[contact]=[co].[id] "
            "LEFT JOIN *database*.[taxes] tax ON [jd].[Auxiliary2]=[tax].[id] "
            "LEFT JOIN *database*.[gl_accounts] acc ON [jd].[account]=[acc].[id] "
            "WHERE [jm].[company]=" + SQLLiteral(company) + " AND [jm].[month]=" + SQLLiteral(*month) +
            " AND [jm].[year]=" + SQLLiteral(year) + " AND [jm].[status]=" + SQLLiteral(TJournalStatus::Posted) +
            (type.empty() ? std::string() : " AND [jm].[type_doc]=" + SQLLiteral(type)) +
            " ORDER BY [jm].[type_doc], [jm].[number], [jd].[line]";
        if (!db.TrySelect(q, sql)) return "Error: No fue posible cargar la consulta de exportación " + sql;
        // An empty result ends the row here, so no file with just a header is stored.
        if (q.IsEmpty()) return "Error: No hay registros a procesar con el rango indicado ";
        return GuardRow(
            [&] {
              TKVXAttachmentFile file;
              file.LinkId = vid;
              file.Company = company;
              file.FileName = s.EntityId() + s.NewId10() + ".csv";
              // The lines are built and joined in UTF-8 and converted to the ANSI code page last,
              // over the whole text.
              file.Content = Utf8ToAnsi(LinesCrLf(CsvLines(q)));
              StoreAttachment(s, file);
              return std::string("OK");
            },
            // The reason follows: a file past the server's packet limit is
            // told as such.
            [](const std::exception& e) { return "Error: al generar Pólizas SAP (csv): " + FailureMessage(e); });
      });
  // No answer means that RunRequest did not process the row; the lambda itself returns a text on
  // each of its paths.
  return answer ? *answer : std::string("Error: No recs");
}

}  // namespace kvx::process::journals
