/*
 * Links staged journal lines to the CFDI they refer to, derives their accounts, and writes
 * payments read from attached workbooks into the same table. Execute_Bulk runs one cycle in that
 * order on the session held in FKVXUserSession, which must be set before a run. For a line,
 * FillUUID takes the lock and owns the unit of work, while LinkLine turns the keys from KeysOf
 * into queries and copies. For a request, FillPayments holds the lock and ApplyPayments does the
 * writing in a nested unit. Failures travel up mostly as answer strings, and an OK answer is what
 * lets the payment lines be committed.
 */
#include "addons/karrel/addon_karrel_processFiles.h"

#include <vector>

#include "addons/karrel/addon_karrel_processFiles.Status.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "addons/common/KVX.CfdiReference.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

using process::TAnswerForm;
using process::TStatements;
using process::TUnitOfWork;

constexpr char kQueueReference[] = ": FillUUID";
constexpr char kLineReference[] = "FillUUID";
constexpr char kAccountReference[] = " FillNumCtaZelkor";
constexpr char kPaymentsQueueReference[] = ": Pagos";
constexpr char kPaymentsReference[] = "FillPayments";
constexpr char kPaymentsCommand[] = "REGISTRO_PAGOS";
// The payment requests, selected and locked alike.
std::string PaymentRequests() { return "[Parameters_0]=" + SQLLiteral(kPaymentsCommand); }
constexpr char kLines[] = "gl_journals_import_detail";

// The payment sheet's columns (names as the client's sheet writes them, one
// with a blank before its underscore) and the line's column each fills.
struct TPaymentColumn {
  // The sheet's heading must match exactly, odd blanks included, since the column is looked up by
  // this text; `kind` picks how PaymentValues reads the cell.
  const char* sheet;
  const char* line;
  enum { Text, Amount, Date } kind;
};
constexpr char kInvoiceColumn[] = "Numero_Factura";
constexpr char kRfcColumn[] = "RFC";
// This table drives both the missing-column check in ApplyPayments and the SET list built by
// PaymentValues, so a row added here becomes a required column of every sheet.
constexpr TPaymentColumn kPaymentColumns[] = {
    {"Moneda _Original", "xx_moneda_original", TPaymentColumn::Text},
    {"Monto_Pago_Impuesto", "xx_monto_pago_impuesto", TPaymentColumn::Amount},
    {"Num_Cheque_o_Doc", "xx_num_cheque", TPaymentColumn::Text},
    {"Monto_Cheque_o_Doc", "xx_monto_cheque", TPaymentColumn::Amount},
    {"Tipo_Pago", "xx_tipo_pago", TPaymentColumn::Text},
    {"Cuenta_Bancaria", "xx_cuenta_bancaria", TPaymentColumn::Text},
    {"No_Anticipo", "xx_no_anticipo", TPaymentColumn::Text},
    {"Cancelado", "xx_cancelado", TPaymentColumn::Text},
    {"Fecha_Cheque", "xx_fecha_cheque", TPaymentColumn::Date},
    {"FechaAplicacion", "xx_fecha_aplicacion", TPaymentColumn::Date},
};

// A null cell reads as an empty string, so the callers have one empty case to handle rather than
// two.
std::string Cell(dac::TVirtualTable& sheet, const char* column) {
  dac::TField& field = sheet.FieldByName(column);
  return field.IsNull() ? std::string() : field.AsString();
}

// A record's columns as literals; a Date column left empty keeps the line's
// value and is left out. Raises ERefusal naming a cell that does not read.
TSQLColumns PaymentValues(dac::TVirtualTable& sheet, const std::string& where) {
  TSQLColumns values;
  for (const TPaymentColumn& c : kPaymentColumns) {
    const std::string shown = Cell(sheet, c.sheet);
    switch (c.kind) {
      case TPaymentColumn::Text:
        // An empty text cell still adds its column, so it replaces what the line held, unlike an
        // empty date.
        values.emplace_back(c.line, SQLLiteral(std::string(TrimControls(shown))));
        break;
      case TPaymentColumn::Amount: {
        const std::optional<std::string> amount = process::StrictAmountCellText(shown);
        // Two readings must succeed: the cell's text as a strict amount, then that text as
        // Currency. Either one giving nothing refuses the record.
        const std::optional<Currency> value = amount ? Currency::Parse(*amount) : std::nullopt;
        if (!value)
          throw process::ERefusal("Error: el importe \"" + shown + "\" de la columna " + c.sheet + " no es válido" +
                                  where);
        values.emplace_back(c.line, SQLLiteral(*value));
        break;
      }
      case TPaymentColumn::Date: {
        // Leaves the switch, not the loop: the column stays out of the UPDATE and the remaining
        // columns are still read.
        if (TrimControls(shown).empty()) break;
        const std::optional<TDateTime> day = process::DateCellText(TrimControls(shown));
        if (!day)
          throw process::ERefusal("Error: la fecha \"" + shown + "\" de la columna " + c.sheet + " no es válida" +
                                  where);
        values.emplace_back(c.line, SQLDateLiteral(*day));
        break;
      }
    }
  }
  return values;
}

// The ids of the company's CFDI that meet `condition` (program-written, its
// values through SQLLiteral); two at most, enough to tell one from several.
std::vector<std::string> Invoices(const TStatements& db, const std::string& company, const std::string& condition) {
  return db.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(company) +
                      " AND " + condition + " LIMIT 2");
}

}  // namespace

std::string Taddon_karrel_processFiles::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements queue(s, kQueueReference, TAnswerForm::Plain);
  // Either mark set by FillUUID takes a line out of this filter, so successive cycles work through
  // a backlog by Id: 12000 waiting lines take 5000, 5000 and then 2000. A null xx_number is left
  // out as well, because NULL <>'' is not true in SQL.
  const std::vector<std::string> lines = queue.SelectIds(
      "SELECT [Id] FROM *database*.[gl_journals_import_detail] WHERE [status_process]=" +
      SQLLiteral(TKarrelLineMark::Waiting) +
      " AND ([UUID_CFDI] IS NULL OR [UUID_CFDI]='') AND [xx_number]<>'' ORDER BY [Id] LIMIT " +
      SQLLiteral(kMaxLinesPerCycle));
  for (const std::string& id : lines) FillUUID(id);
  FillNumctaZelkor();
  std::string failed;
  for (const std::string& id :
       process::TRequest::QueuedIds(TStatements(s, kPaymentsQueueReference, TAnswerForm::Plain),
                                    process::queue::kAddons, PaymentRequests()))
    if (std::string answer = FillPayments(id); !IsOk(answer)) failed += "|" + answer;
  return failed.empty() ? "OK" : failed;
}

std::string Taddon_karrel_processFiles::FillPayments(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kPaymentsReference, TAnswerForm::Plain);
  // The request's lines and its outcome land together.
  TUnitOfWork work(s, "karrel_payments");
  // Uses the same PaymentRequests() filter as the queue read, so a request that stopped being
  // queued after its id was listed yields nothing here and is not worked twice.
  const std::optional<process::TRequest> request =
      process::TRequest::LockQueued(db, vid, process::queue::kAddons, PaymentRequests());
  if (!request) return "Error: No recs";
  std::string answer;
  {
    // Nested so that the payments can be undone while the outer unit survives to record why. With
    // a single unit, undoing the lines would also lose the request's outcome.
    TUnitOfWork lines(s, "karrel_payment_lines");
    answer = process::GuardRow([&] {
      // Caught inside the guard so that a refusal's own text, naming the cell and sheet row,
      // becomes the answer as it stands.
      try {
        return ApplyPayments(vid, request->Company());
      } catch (const process::ERefusal& e) {
        return std::string(e.what());
      }
    });
    if (IsOk(answer)) lines.Commit();
  }
  // Runs for success and failure alike, after the inner unit has closed: by then the lines are
  // either kept or undone, and only the outcome is left to write.
  request->Finish(db, answer);
  work.Commit();
  return answer;
}

// Writes as it goes and returns at the first problem, so rows of earlier records or workbooks may
// already be updated. It must run inside a unit that the caller commits only on an OK answer.
std::string Taddon_karrel_processFiles::ApplyPayments(const std::string& vid, const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kPaymentsReference, TAnswerForm::Plain);
  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> books;
  try {
    books = road.ExtractAttachmentSheets(vid, common::kMacroWorkbookExtensions, kPaymentsReference);
  } catch (const process::ERefusal& e) {
    return e.what();
  }
  for (const common::TAttachmentWorkbook& book : books) {
    if (!road.ConnectXLS(book.path)) return "No se puede abrir el archivo de Excel " + book.name;
    dac::TVirtualTable sheet;
    if (const std::string read = road.FillDatasetXLS(true, sheet, "", 5); !IsExactlyOk(read))
      return read + " (" + book.name + ")";
    // The record counter names the sheet row of a record (the first is 2).
    int line = 2;
    const auto where = [&] { return " en la línea: " + std::to_string(line) + " (" + book.name + ")"; };
    // Every column is asked for, so a sheet lacking one is refused whole
    // rather than after some of its records.
    for (const char* column : {kInvoiceColumn, kRfcColumn})
      if (sheet.FindField(column) == nullptr)
        return "Error desconocido" + where() + ": falta la columna " + column;
    for (const TPaymentColumn& c : kPaymentColumns)
      if (sheet.FindField(c.sheet) == nullptr)
        return "Error desconocido" + where() + ": falta la columna " + c.sheet;
    // The counter advances in the loop header so that records skipped by `continue` still count
    // and the reported row stays true to the sheet.
    for (sheet.First(); !sheet.Eof(); sheet.Next(), ++line) {
      const std::string invoice(TrimControls(Cell(sheet, kInvoiceColumn)));
      // Comes before the cells are read, so a row without an invoice number, such as a blank or
      // totals row, cannot refuse the request over its amounts.
      if (invoice.empty()) continue;
      // Read before the lines are searched, so a bad amount or date refuses the request even when
      // no line matches the record.
      const TSQLColumns values = PaymentValues(sheet, where());
      dac::TUniQuery found;
      // The LIKE is a broad first pass on the beginning of the number, and NamesInvoice then drops
      // longer numbers. FOR UPDATE holds the candidates from this read to the UPDATE below.
      db.Select(found, "SELECT [Id], [xx_number] FROM *database*.[gl_journals_import_detail] WHERE [Company]=" +
                           SQLLiteral(company) + " AND [xx_taxpayer_id]=" +
                           SQLLiteral(std::string(TrimControls(Cell(sheet, kRfcColumn)))) + " AND [xx_number] LIKE " +
                           SQLLikePattern(invoice, TLikeMatch::StartsWith) + " FOR UPDATE");
      std::string ids;
      for (found.First(); !found.Eof(); found.Next())
        if (NamesInvoice(process::fields::Text(found, "xx_number"), invoice))
          ids += (ids.empty() ? "" : ",") + SQLLiteral(process::fields::Text(found, "Id"));
      // A record that matches no line is passed over without error, and the test also avoids an
      // empty IN (), which is not valid SQL. When two records name the same invoice and RFC, the
      // later one overwrites the earlier, except for dates it leaves empty.
      if (!ids.empty()) db.Execute(SQLUpdateStatement(kLines, values, "[Id] IN (" + ids + ")"));
    }
  }
  return "OK";
}

std::string Taddon_karrel_processFiles::FillUUID(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kLineReference, TAnswerForm::Plain);
  // Tells a vanished line from a failed look-up: both give an answer that is not OK, but a line
  // that is gone has nothing to log or mark.
  bool found = true;
  std::string answer;
  {
    // The look-up and the line's mark land together; a failure undoes both.
    TUnitOfWork work(s, "karrel_line");
    answer = process::GuardRow([&] {
      dac::TUniQuery line;
      db.Select(line,
                "SELECT [Id], [Company], [xx_number], [xx_taxpayer_id] FROM *database*.[gl_journals_import_detail] "
                "WHERE [Id]=" +
                    SQLLiteral(vid) + " FOR UPDATE");
      if (line.IsEmpty()) {
        found = false;
        return std::string("Error: No recs");
      }
      LinkLine(vid, process::fields::Text(line, "Company"), process::fields::Text(line, "xx_number"),
               process::fields::Text(line, "xx_taxpayer_id"));
      db.Execute(SQLUpdateStatement(kLines, {{"status_process", SQLLiteral(TKarrelLineMark::Done)}},
                                    "[Id]=" + SQLLiteral(vid)));
      // Committed inside the guard so that a commit that raises is also turned into an answer and
      // the line goes on to be marked Failed.
      work.Commit();
      return std::string("OK");
    });
  }
  if (!found || IsOk(answer)) return answer;
  eventlog::Log("Taddon_karrel_processFiles FillUUID " + vid + ": " + answer, "Err");
  // Must stay outside the block above: inside it, the mark would be undone along with the look-up.
  // It is not guarded, so a failure here raises to the caller.
  db.Execute(
      SQLUpdateStatement(kLines, {{"status_process", SQLLiteral(TKarrelLineMark::Failed)}}, "[Id]=" + SQLLiteral(vid)));
  return answer;
}

// Opens no unit of its own: its copies stand or fall with the one FillUUID holds. Finding no match
// is a normal return, and the line is still marked Done.
void Taddon_karrel_processFiles::LinkLine(const std::string& id, const std::string& company,
                                          const std::string& xx_number, const std::string& taxpayer) {
  const TStatements db(*FKVXUserSession, kLineReference, TAnswerForm::Plain);
  const std::string tax_id = common::CompanyTaxId(db, company);
  const TKarrelKeys keys = KeysOf(xx_number);
  bool linked = false;
  // Rules 1 to 3: exactly one CFDI links; a later rule's copy replaces an
  // earlier one's.
  const auto link_one = [&](const std::string& condition) {
    const std::vector<std::string> found = Invoices(db, company, condition);
    // Two ids mean the condition is ambiguous, so the line is left as an earlier rule set it.
    if (found.size() != 1) return;
    common::CopyCfdiReference(db, id, found.front(), tax_id);
    linked = true;
  };
  // The first two rules can read one reference differently: "CFDA 123-7" gives series "CFDA" and
  // folio 123 here, but series "CFDA-" and folio 1237 under rule 2.
  if (keys.cfd32)
    link_one("[Type_Code] IN ('ECfdi32In','ECfdi32Eg') AND [Serie]=" + SQLLiteral(keys.cfd32->series) +
             " AND [Number]=" + SQLLiteral(keys.cfd32->folio));
  // The parentheses around the OR are needed: AND binds tighter, so without them a receiver match
  // alone would bypass the company, series and folio.
  if (keys.serialFolio)
    link_one("[Serie]=" + SQLLiteral(keys.serialFolio->series) + " AND [Number]=" +
             SQLLiteral(keys.serialFolio->folio) + " AND ([Sender_TaxId]=" + SQLLiteral(taxpayer) +
             " OR [Receptor_TaxId]=" + SQLLiteral(taxpayer) + ")");
  if (!keys.uuid.empty()) link_one("[UUID]=" + SQLLiteral(keys.uuid));

  // Rule 4, only when nothing links exactly: pass k takes the counterpart's
  // CFDI holding part k; the first pass reaching two parts decides, for its
  // one best row (a tie links nothing).
  if (linked || keys.parts.empty() || taxpayer.empty()) return;
  for (const std::string& part : keys.parts) {
    dac::TUniQuery rows;
    db.Select(rows, "SELECT [Id], [UUID] FROM *database*.[electronic_invoice] WHERE [Company]=" +
                        SQLLiteral(company) + " AND [Sender_TaxId]=" + SQLLiteral(taxpayer) +
                        " AND [UUID] LIKE " + SQLLikePattern(part, TLikeMatch::Contains));
    // 1 is what PartialScore gives a row holding none of parts 2 to 6, so a row has to reach 2 to
    // count at all.
    int best = 1;
    std::string best_id;
    bool tie = false;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const int score = PartialScore(keys.parts, process::fields::Text(rows, "UUID"));
      // Scores of 2, 3, 3 end as a tie at 3 and link nothing; 3, 3, 4 link the last row, because a
      // higher score clears the tie.
      if (score < 2 || score < best) continue;
      if (score == best) {
        tie = true;
        continue;
      }
      best = score;
      best_id = process::fields::Text(rows, "Id");
      tie = false;
    }
    // No row reached two parts in this pass, so the next part is tried.
    if (best < 2) continue;
    if (!tie) common::CopyCfdiReference(db, id, best_id, tax_id, ", d.[xx_vinculo]=" + SQLLiteral(std::to_string(best) + " partes"));
    return;
  }
}

std::string Taddon_karrel_processFiles::FillNumctaZelkor() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kAccountReference, TAnswerForm::Plain);
  // Declared outside the guarded step so that the failure text can name the line in hand; it is
  // still empty if the SELECT itself fails.
  std::string current;
  return process::GuardRow(
      [&] {
        // A NumCta under 10 characters derives nothing: it is left out rather
        // than read again every cycle.
        dac::TUniQuery lines;
        // CHAR_LENGTH counts characters, as AccountOf does, not bytes. Since AccountOf skips nine,
        // ten is the shortest length that yields anything: one character.
        db.Select(lines,
                  "SELECT [Id], [NumCta] FROM *database*.[gl_journals_import_detail] WHERE [NumCta_Zelkor]='' "
                  "AND CHAR_LENGTH([NumCta])>=10 ORDER BY [Id]");
        for (lines.First(); !lines.Eof(); lines.Next()) {
          current = process::fields::Text(lines, "Id");
          // No unit of work spans the loop. The first failure ends it, and the failed line, still
          // holding '', is selected again next cycle along with those after it.
          db.Execute(SQLUpdateStatement(
              kLines, {{"NumCta_Zelkor", SQLLiteral(AccountOf(process::fields::Text(lines, "NumCta")))}},
              "[Id]=" + SQLLiteral(current)));
        }
        return std::string();
      },
      [&](const std::exception&) { return "Error: No se puede asignar cuenta Zelkor id:" + current; });
}

}  // namespace kvx::addons
