// Map: the queue pass and one request's unit of work (Execute_Bulk,
// WorkRequest); the archive steps and the sheet (ForEachSheet,
// FillVirtualTable); the journal layout (Insert_GLJournals); the treasury
// layout (Insert_Treasury); the staged outside lines
// (Insert_GLJournalsImportDetail); the posting keys (Update_PostingKeys).
#include "process/importer/processImportLayout.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Xls.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/importer/KVX.LayoutArchive.h"
#include "process/importer/KVX.LayoutRows.h"
#include "process/journals/KVX.JournalNumbers.h"
#include "process/journals/KVX.Status.Journals.h"
#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::importer {

namespace {

constexpr char kRef[] = "TprocessImportLayout";
// The fixed openings of the imports' failures.
constexpr char kJournalsFailure[] = "Error: TprocessImportLayout - Insert_GLJournals ";
constexpr char kTreasuryFailure[] = "Error: TprocessImportLayout - Insert Treasury Ln:";
constexpr char kDetailFailure[] = "Error: Línea ";
// An imported treasury record whose approval could not be made.
constexpr char kApprovalFailure[] = "Error: TprocessImportLayout - Treasury_Approve";
// The journal's auxiliaries a layout line does not name.
constexpr char kNoAuxiliary[] = "#";
// A treasury record as written, before its approval.
constexpr int kTreasuryImported = 0;
// A staged line is read by the external auxiliaries below this status.
constexpr int kStagedDone = 10;

// The first row's Id of `sql` (rows of the company, outside values through
// SQLLiteral), "" when there is none.
std::string FirstId(const TStatements& db, const std::string& sql) {
  dac::TUniQuery q;
  db.Select(q, sql + " ORDER BY [Id] LIMIT 1");
  return q.IsEmpty() ? std::string() : fields::Text(q, "Id");
}

// The company's journal numbers for one request's journals: the first taken
// through the counter (its row locked until the request's unit of work
// ends), the next ones counted here past every number the company's
// journals already hold, and the counter written once with the last number
// given when the request's journals are all written. What is stored is what
// one counter read and one check per journal would store, in three
// statements instead of three a journal.
class TLayoutJournalNumbers {
 public:
  TLayoutJournalNumbers(TKVXUserSession& s, const TStatements& db) : s_(s), db_(db) {}

  int64_t Next(const std::string& company) {
    if (!taken_) {
      company_ = company;
      last_ = journals::NextJournalNumber(s_, db_, "*database*.[gr_next_numbers]", company);
      dac::TUniQuery used;
      db_.Select(used, "SELECT [Number] FROM *database*.[gl_journals_master] WHERE [Company]=" + SQLLiteral(company) +
                           " AND [Number]>=" + SQLLiteral(last_));
      for (used.First(); !used.Eof(); used.Next()) used_.insert(fields::Whole(used, "Number"));
      taken_ = last_;
    } else {
      ++last_;
    }
    while (used_.count(last_) != 0) ++last_;
    return last_;
  }

  // The counter holds the last number given (the first one wrote its own).
  void Store() const {
    if (last_ == taken_) return;
    db_.Execute("UPDATE *database*.[gr_next_numbers] SET [GL_Journal]=" + SQLLiteral(last_) +
                " WHERE [Company]=" + SQLLiteral(company_));
  }

 private:
  TKVXUserSession& s_;
  const TStatements& db_;
  std::string company_;
  int64_t taken_ = 0, last_ = 0;  // the counter as read and written, the last number given
  std::set<int64_t> used_;
};

// A sheet row's statement failure, named by workbook and row, with the
// database's reason (never the statement, which names the entity's
// database).
[[noreturn]] void RefuseWrite(const std::string& workbook, int sheet_row, const std::exception& e) {
  throw ESheetRowRefused(workbook + ", renglón " + std::to_string(sheet_row) + ": " + FailureMessage(e), sheet_row);
}

// The treasury's approval of the records request `request_id` wrote (those
// still at 0, by type and number), inside the request's unit of work, so
// that the request lands with every record's verdict or not at all. Each
// verdict is stored in its record and is not the request's. Answers "OK",
// or, when an approval cannot be made (a statement the database refused),
// the failure that fails the request, naming the record; a lost link is
// raised on, and the request stays queued.
std::string ApproveImportedRecords(TKVXUserSession& s, const TStatements& db, const std::string& request_id) {
  std::string record = ":";  // the record being approved, as the failure names it
  return GuardRow(
      [&] {
        dac::TUniQuery q;
        db.Select(q, "SELECT [Id],[Type_Code],[Number] FROM *database*.[treasury_master] WHERE [Batch_Id]=" +
                         SQLLiteral(request_id) + " AND [Status]=" + SQLLiteral(kTreasuryImported) +
                         " ORDER BY [Type_Code],[Number]");
        std::vector<std::pair<std::string, std::string>> records;
        for (q.First(); !q.Eof(); q.Next())
          records.emplace_back(fields::Text(q, "Id"),
                               " " + fields::Text(q, "Type_Code") + " " + fields::Text(q, "Number") + ":");
        treasury::TProcessTreasury treasury;
        treasury.SetKVXUserSession(&s);
        for (const auto& [id, name] : records) {
          record = name;
          treasury.Treasury_Approve(id);
        }
        return std::string("OK");
      },
      [&](const std::exception& e) { return kApprovalFailure + record + " " + FailureMessage(e); });
}

}  // namespace

TprocessImportLayout::TprocessImportLayout() = default;
TprocessImportLayout::~TprocessImportLayout() = default;

// --- the queue pass --------------------------------------------------------

std::string TprocessImportLayout::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  limits_ = LayoutLimitsOf(s);

  // One request: its import and its outcome in one unit of work; a failed
  // import leaves nothing but its outcome (the queues' answers never named
  // the class).
  const auto frame = [](TFinishFields finish) {
    return TRequestFrame{"import_layout", finish, kMessageOnly, TOutcomeLanding::AloneAfterRollback};
  };
  const auto import = [&](std::string (TprocessImportLayout::*insert)(const std::string&)) {
    return [this, insert](const TRequest& request) -> std::optional<std::string> {
      rows_read_ = 0;
      const std::string answer = (this->*insert)(request.Id());
      Xls.reset();
      return answer;
    };
  };
  const auto queued = [](std::string_view queue) { return TRequestSelection{std::string(queue)}; };

  RunRequests(s, db, queued(queue::kLayoutGLJ), frame(TFinishFields::WithoutDeliveryTime),
              import(&TprocessImportLayout::Insert_GLJournals));
  Xls.reset();

  // A treasury request's records go through the treasury's approval right
  // after its import, in its unit of work: it ends with every record at 10
  // or 9, or with none (a failed import or approval writes nothing); after
  // a lost link it waits whole for the next pass.
  const auto import_treasury = import(&TprocessImportLayout::Insert_Treasury);
  RunRequests(s, db, queued(queue::kLayoutTrs), frame(TFinishFields::WithoutDeliveryTime),
              [&](const TRequest& request) -> std::optional<std::string> {
                const std::optional<std::string> answer = import_treasury(request);
                if (!answer || !IsOk(*answer)) return answer;
                return ApproveImportedRecords(s, db, request.Id());
              });
  Xls.reset();

  const std::string answer = RunRequests(s, db, queued(queue::kGLImpDet), frame(TFinishFields::All),
                                         import(&TprocessImportLayout::Insert_GLJournalsImportDetail));
  Xls.reset();

  Update_PostingKeys(s);
  return answer;
}

// --- the archive steps and the sheet ---------------------------------------

std::string TprocessImportLayout::FillVirtualTable(bool Formatted, dac::TVirtualTable& dataTable,
                                                   const std::string& Sheet, int Recs) {
  (void)Sheet;  // the first sheet is always read
  if (!Xls) return "Error: Archivo vacío";
  try {
    if (Xls->SheetCount() < 1) return "Error: except el libro no tiene hojas";
    const workbook::Sheet& sheet = Xls->GetSheet(1);
    const uint64_t columns = static_cast<uint64_t>(std::max(sheet.LastColumn(), 0));
    if (columns > limits_.columns)
      return "Error: except la hoja tiene " + std::to_string(columns) + " columnas; el límite es " +
             std::to_string(limits_.columns) + " (" + std::string(server_ini::kLayoutMaxColumns) + ")";
    const uint64_t rows = sheet.LastRow() > 1 ? static_cast<uint64_t>(sheet.LastRow() - 1) : 0;
    if (rows_read_ + rows > limits_.rows)
      return "Error: except la solicitud pasa de " + std::to_string(limits_.rows) + " renglones (" +
             std::string(server_ini::kLayoutMaxRows) + ")";
    rows_read_ += rows;
    const std::string answer = ImportSheetToDataset(Formatted, dataTable, *Xls, 1, Recs, TBlankRows::Keep);
    return IsExactlyOk(answer) ? answer : "Error: except " + answer;
  } catch (const std::exception& e) {
    return std::string("Error: except ") + e.what();
  }
}

template <class F>
std::string TprocessImportLayout::ForEachSheet(const std::string& vid, const char* failure, F&& import) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  std::string answer;
  std::optional<TRequest> request = TRequest::ReadOrAnswer(db, vid, "Error: No recs", answer);
  if (!request) return std::string(WithoutStatement(answer));
  const TLayoutWorkFolder folder(s);  // removed on every path
  const std::vector<TLayoutWorkbook> books =
      ExtractLayoutWorkbooks(LayoutAttachment(db, vid, limits_), folder.Path(), limits_);
  for (const TLayoutWorkbook& book : books) {
    dac::TVirtualTable table;
    try {
      Xls = workbook::Workbook::Open(book.path);
    } catch (const std::exception& e) {
      throw ERefusal(failure + book.name + ": no es un libro que se pueda leer (" + e.what() + ")");
    }
    answer = FillVirtualTable(true, table, "", 5);
    Xls.reset();
    if (!IsExactlyOk(answer)) throw ERefusal(failure + book.name + ": " + answer);
    import(request->Company(), book.name, table);
  }
  return "OK";
}

namespace {

// The answer of an import that raised: refusals are whole answers already;
// a sheet row's failure goes after the import's opening.
std::string FailureAnswer(const std::function<std::string(int sheet_row, const std::string& text)>& opening,
                          const std::function<std::string()>& run) {
  return GuardRow(run, [&](const std::exception& e) -> std::string {
    if (dynamic_cast<const ERefusal*>(&e) != nullptr) return e.what();
    if (const auto* row = dynamic_cast<const ESheetRowRefused*>(&e)) return opening(row->SheetRow(), e.what());
    return opening(0, ExceptionClassName(e) + " " + FailureMessage(e));
  });
}

}  // namespace

// --- the journal layout ----------------------------------------------------

std::string TprocessImportLayout::Insert_GLJournals(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  const bool fill_uuid = LowerAZ(TrimControls(s.ParametersDatabaseRead("Import", "fillUUID", "off"))) == "on";
  const std::string now = SQLDateTimeLiteral(LedgerNow(s));
  // What the company's journals share, read with its first workbook.
  std::string company, co, tax_id, ledger;
  std::set<std::string> batches;  // lower-cased ids
  TLayoutJournalNumbers numbers(s, db);

  auto import = [&](const std::string& request_company, const std::string& workbook, dac::TVirtualTable& sheet) {
    if (co.empty()) {
      company = request_company;
      co = SQLLiteral(company);
      dac::TUniQuery q;
      db.Select(q, "SELECT [Tax_Id] FROM *database*.[legal_entities] WHERE [Id]=" + co);
      tax_id = q.IsEmpty() ? "" : std::string(TrimControls(fields::Text(q, "Tax_Id")));
      ledger = FirstId(db, "SELECT [Id] FROM *database*.[gl_ledgers] WHERE [Company]=" + co);
      for (const std::string& id : db.SelectIds("SELECT [Id] FROM *database*.[gl_batches] WHERE [Company]=" + co))
        batches.insert(LowerAZ(id));
    }
    // Each line's documents and payments go into its rows (moved, read once).
    std::vector<TJournalLayoutLine> lines = ReadJournalLayout(sheet, workbook, fill_uuid);
    std::string previous_key, journal;
    int line = 0;
    for (TJournalLayoutLine& l : lines) {
      try {
        if (journal.empty() || l.Key() != previous_key) {
          // A new journal: the next number the company does not use yet.
          const int64_t number = numbers.Next(company);
          const std::string batch = l.year + l.month + "-" + l.type;
          if (batches.insert(LowerAZ(batch)).second)
            db.Execute(SQLInsertStatement("gl_batches", {{"Id", SQLLiteral(batch)},
                                                         {"Company", co},
                                                         {"Month", SQLLiteral(l.month)},
                                                         {"Year", SQLLiteral(l.year)},
                                                         {"Description", SQLLiteral(batch)},
                                                         {"Status", SQLLiteral(journals::kNewBatchStatus)}}));
          journal = s.NewId10();
          db.Execute(SQLInsertStatement("gl_journals_master",
                                        {{"Id", SQLLiteral(journal)},
                                         {"Company", co},
                                         {"Number", SQLLiteral(number)},
                                         {"Type_Doc", SQLLiteral(l.type)},
                                         {"Date", SQLDateLiteral(l.date)},
                                         {"Month", SQLLiteral(l.month)},
                                         {"Year", SQLLiteral(l.year)},
                                         {"Description", SQLLiteral(l.journal_description)},
                                         {"Ledger", SQLLiteral(ledger)},
                                         {"Reference", SQLLiteral(l.number)},
                                         {"Id_Batch", SQLLiteral(batch)},
                                         {"Status", SQLLiteral(journals::TJournalStatus::Entered)},
                                         {"Last_Edit_Date", now},
                                         {"Last_Edit_Time", now}}));
          previous_key = l.Key();
          line = 0;
        }
        const std::string detail = s.NewId10();
        db.Execute(SQLInsertStatement("gl_journals_detail", {{"Id", SQLLiteral(detail)},
                                                             {"Id_Journal", SQLLiteral(journal)},
                                                             {"Company", co},
                                                             {"Line", SQLLiteral(++line)},
                                                             {"Account", SQLLiteral(l.account)},
                                                             {"Description", SQLLiteral(l.description)},
                                                             {"Debit", SQLLiteral(l.debit)},
                                                             {"Credit", SQLLiteral(l.credit)},
                                                             {"Auxiliary1", SQLLiteral(kNoAuxiliary)},
                                                             {"Auxiliary2", SQLLiteral(kNoAuxiliary)},
                                                             {"Auxiliary3", SQLLiteral(kNoAuxiliary)},
                                                             {"Project", SQLLiteral(kNoAuxiliary)},
                                                             {"Item", SQLLiteral(kNoAuxiliary)},
                                                             {"Business_Unit", SQLLiteral(kNoAuxiliary)},
                                                             {"Date", SQLDateLiteral(l.date)},
                                                             {"Month", SQLLiteral(l.month)},
                                                             {"Year", SQLLiteral(l.year)},
                                                             {"Status", "0"},
                                                             {"Last_Edit_Date", now},
                                                             {"Last_Edit_Time", now}}));
        TSQLColumns& documents = l.documents;
        if (fill_uuid && !l.uuid.empty()) {
          // The invoice's own values, when the company holds exactly one of
          // that UUID; the counterpart is the party that is not the company.
          dac::TUniQuery q;
          db.Select(q,
                    "SELECT [Total_Amount],[Sender_TaxId],[Receptor_TaxId],[Currency_Id],[Currency_Exchange] FROM "
                    "*database*.[electronic_invoice] WHERE [Company]=" +
                        co + " AND [UUID]=" + SQLLiteral(l.uuid) + " LIMIT 2");
          if (q.RecordCount() == 1) {
            const std::string sender(TrimControls(fields::Text(q, "Sender_TaxId")));
            documents.emplace_back("SAT_Cfdi_Amount", SQLLiteral(fields::Amount(q, "Total_Amount")));
            documents.emplace_back(
                "SAT_Cfdi_TaxId", SQLLiteral(sender != tax_id ? sender : fields::Text(q, "Receptor_TaxId")));
            documents.emplace_back("SAT_Cfdi_Currency", SQLLiteral(fields::Text(q, "Currency_Id")));
            documents.emplace_back("SAT_Cfdi_Exchange", SQLLiteral(fields::Text(q, "Currency_Exchange")));
          }
        }
        for (auto [table, columns] : {std::pair<const char*, TSQLColumns*>{"gl_journals_detail_documents", &documents},
                                      std::pair<const char*, TSQLColumns*>{"gl_journals_detail_payments", &l.payments}}) {
          if (columns->empty()) continue;
          TSQLColumns row = {{"Id", SQLLiteral(s.NewId10())}, {"Id_Detail", SQLLiteral(detail)}, {"Company", co}};
          row.insert(row.end(), std::make_move_iterator(columns->begin()), std::make_move_iterator(columns->end()));
          db.Execute(SQLInsertStatement(table, row));
        }
      } catch (const EStatementFailed& e) {
        RefuseWrite(workbook, l.sheet_row, e);
      }
    }
  };
  return FailureAnswer([](int, const std::string& text) { return kJournalsFailure + text; }, [&] {
    const std::string answer = ForEachSheet(vid, kJournalsFailure, import);
    numbers.Store();
    return answer;
  });
}

// --- the treasury layout ---------------------------------------------------

std::string TprocessImportLayout::Insert_Treasury(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);

  auto import = [&](const std::string& company, const std::string& workbook, dac::TVirtualTable& sheet) {
    const std::string co = SQLLiteral(company);
    // The first Id of `table` whose `column` is `key`, within the company.
    auto find = [&](const char* table, const char* column, const std::string& key) {
      if (key.empty()) return std::string();
      return FirstId(db, "SELECT [Id] FROM *database*.[" + std::string(table) + "] WHERE [Company]=" + co + " AND [" +
                             column + "]=" + SQLLiteral(key));
    };
    for (const TTreasuryLayoutRecord& r : ReadTreasuryLayout(sheet, workbook)) {
      int sheet_row = r.sheet_row;
      try {
        const TDocumentCounter counter =
            r.type == sales::kPaymentTypeCode ? counters::kTreasuryPayment : counters::kTreasuryCollect;
        int64_t number = 0;
        for (;;) {
          number = NextDocumentNumber(db, company, counter);
          dac::TUniQuery used;
          db.Select(used, "SELECT [Id] FROM *database*.[treasury_master] WHERE [Company]=" + co +
                              " AND [Type_Code]=" + SQLLiteral(r.type) + " AND [Number]=" + SQLLiteral(number) +
                              " LIMIT 1");
          if (used.IsEmpty()) break;
        }

        TLayoutReference currency = ReadReference(r.currency, {"CUR("});
        TLayoutReference contact_ref = ReadReference(r.contact, {"RFC("});
        TLayoutReference account = ReadReference(r.our_account, {"ACT("});
        TLayoutReference bank = ReadReference(r.beneficiary_bank, {"BNK("});

        const std::string currency_id = find("currencies", currency.marker.empty() ? "Id" : "Code", currency.key);
        const std::string contact_id =
            find("contacts_legal_entities", contact_ref.marker.empty() ? "Id" : "Tax_Id", contact_ref.key);
        std::string bank_account = r.beneficiary_bank_account, beneficiary = r.beneficiary,
                    beneficiary_tax_id = r.beneficiary_tax_id, contact_bank;
        const bool from_contact = UpperAZ(r.beneficiary_bank).find("SRCCLE") != std::string::npos;
        if (from_contact && !contact_id.empty()) {
          dac::TUniQuery q;
          db.Select(q,
                    "SELECT [Treasury_Beneficiary_Bank_Id],[Treasury_Beneficiary_Bank_Account],"
                    "[Treasury_Beneficiary],[Tax_Id] FROM *database*.[contacts_legal_entities] WHERE [Company]=" +
                        co + " AND [Id]=" + SQLLiteral(contact_id));
          if (!q.IsEmpty()) {
            contact_bank = fields::Text(q, "Treasury_Beneficiary_Bank_Id");
            bank_account = fields::Text(q, "Treasury_Beneficiary_Bank_Account");
            beneficiary = fields::Text(q, "Treasury_Beneficiary");
            beneficiary_tax_id = fields::Text(q, "Tax_Id");
          }
        }
        const std::string bank_id = !bank.marker.empty() ? find("banks", "Bank", bank.key)
                                    : from_contact       ? find("banks", "Id", contact_bank)
                                                         : find("banks", "Id", bank.key);
        const std::string our_account =
            find("treasury_our_account", account.marker.empty() ? "Id" : "Account_Number", account.key);
        std::string source_bank, source_account;
        if (!our_account.empty()) {
          dac::TUniQuery q;
          db.Select(q, "SELECT [Bank_Id],[Account_Number] FROM *database*.[treasury_our_account] WHERE [Id]=" +
                           SQLLiteral(our_account));
          source_bank = fields::Text(q, "Bank_Id");
          source_account = fields::Text(q, "Account_Number");
        }

        const std::string record = s.NewId10();
        TSQLColumns master = {{"Id", SQLLiteral(record)},
                              {"Company", co},
                              {"Type_Code", SQLLiteral(r.type)},
                              {"Number", SQLLiteral(number)},
                              {"Notes", SQLLiteral(r.notes)},
                              {"Our_Reference", SQLLiteral(r.our_reference)},
                              {"Your_Reference", SQLLiteral(r.your_reference)},
                              {"Description", SQLLiteral(r.description)},
                              {"Currency_Id", SQLLiteral(currency_id)},
                              {"Currency_Exchange", SQLLiteral(r.exchange)},
                              {"Treasury_Amount", SQLLiteral(r.amount)},
                              {"Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(contact_id)},
                              {"Treasury_Source_Our_Account_Id", SQLLiteral(our_account)},
                              {"Treasury_Source_Bank_Id", SQLLiteral(source_bank)},
                              {"Treasury_Source_Bank_Account", SQLLiteral(source_account)},
                              {"Treasury_Type", SQLLiteral(r.treasury_type)},
                              {"Treasury_Check_Number", SQLLiteral(r.check_number)},
                              {"Treasury_Beneficiary_Bank_Id", SQLLiteral(bank_id)},
                              {"Treasury_Beneficiary_Bank_Account", SQLLiteral(bank_account)},
                              {"Treasury_Beneficiary", SQLLiteral(beneficiary)},
                              {"Treasury_Beneficiary_Tax_Id", SQLLiteral(beneficiary_tax_id)},
                              {"Status", SQLLiteral(kTreasuryImported)},
                              {"Batch_Id", SQLLiteral(vid)},
                              {"Last_Status", SQLLiteral(r.checks)}};
        if (r.date_time) master.emplace_back("DateTime", SQLDateLiteral(*r.date_time));
        if (r.treasury_date) master.emplace_back("Treasury_Date", SQLDateLiteral(*r.treasury_date));
        if (r.in_advance) {
          master.emplace_back("Treasury_InAdvance", "1");
          master.emplace_back("Treasury_InAdvance_Amount_Payment", SQLLiteral(*r.in_advance));
          master.emplace_back("Treasury_GL_Account_Receivable_Payable_Id",
                              SQLLiteral(find("gl_accounts", "Id", r.advance_account)));
        }
        db.Execute(SQLInsertStatement("treasury_master", master));

        int line = 0;
        for (const TTreasuryLayoutLine& l : r.lines) {
          sheet_row = l.sheet_row;
          // The document: by number and kind with a marker (an invoice, or a
          // reception or shipment), else by its Id.
          const TLayoutReference doc = ReadReference(l.document, {"DOCSR(", "DOC("});
          const bool payment = r.type == sales::kPaymentTypeCode;
          std::string condition;
          if (doc.marker.empty()) {
            condition = "[Id]=" + SQLLiteral(doc.key);
          } else if (std::optional<long long> n = ParseWholeNumber<long long>(doc.key)) {
            const char* kind = doc.marker == "DOC(" ? (payment ? "PI" : "SI") : (payment ? "PR" : "SS");
            condition = "[Number]=" + SQLLiteral(static_cast<int64_t>(*n)) + " AND [Type_Code]=" + SQLLiteral(kind);
          }
          std::string document;
          Currency total;
          if (!condition.empty() && !doc.key.empty()) {
            dac::TUniQuery q;
            db.Select(q, "SELECT [Id],[Total_Amount] FROM *database*.[purchases_sales_master] WHERE [Company]=" + co +
                             " AND " + condition + " ORDER BY [Id] LIMIT 1");
            if (!q.IsEmpty()) {
              document = fields::Text(q, "Id");
              total = fields::Amount(q, "Total_Amount");
            }
          }
          db.Execute(SQLInsertStatement("treasury_detail",
                                        {{"Id", SQLLiteral(s.NewId10())},
                                         {"Company", co},
                                         {"Treasury_Id", SQLLiteral(record)},
                                         {"Line", SQLLiteral(++line)},
                                         {"Description", SQLLiteral(l.description)},
                                         {"Amount", SQLLiteral(l.amount)},
                                         {"Purchases_Sales_Id", SQLLiteral(document)},
                                         {"Percent_Partial_Payment", SQLLiteral(PercentPartialPayment(total, l.amount))}}));
        }
      } catch (const EStatementFailed& e) {
        RefuseWrite(workbook, sheet_row, e);
      } catch (const ELookupFailed& e) {
        RefuseWrite(workbook, sheet_row, e);
      }
    }
  };
  return FailureAnswer(
      [](int sheet_row, const std::string& text) { return kTreasuryFailure + std::to_string(sheet_row) + " " + text; },
      [&] { return ForEachSheet(vid, "Error: TprocessImportLayout - Insert Treasury ", import); });
}

// --- the staged outside lines ----------------------------------------------

std::string TprocessImportLayout::Insert_GLJournalsImportDetail(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  std::vector<dac::TFieldDef> columns;

  auto import = [&](const std::string& company, const std::string& workbook, dac::TVirtualTable& sheet) {
    if (columns.empty()) {
      dac::TUniQuery q;
      db.Select(q, "SELECT * FROM *database*.[gl_journals_import_detail] WHERE 1=0");
      columns = q.FieldDefs();
    }
    const std::vector<TSQLColumns> rows = ReadImportDetailLayout(sheet, columns, workbook);
    for (size_t i = 0; i < rows.size(); ++i) {
      TSQLColumns row = {{"Id", SQLLiteral(s.NewId10())}, {"Company", SQLLiteral(company)}};
      row.insert(row.end(), rows[i].begin(), rows[i].end());
      try {
        db.Execute(SQLInsertStatement("gl_journals_import_detail", row));
      } catch (const EStatementFailed& e) {
        RefuseWrite(workbook, static_cast<int>(i) + 2, e);
      }
    }
  };
  return FailureAnswer(
      [](int sheet_row, const std::string& text) { return kDetailFailure + std::to_string(sheet_row) + " " + text; },
      [&] { return ForEachSheet(vid, kDetailFailure, import); });
}

// --- the posting keys ------------------------------------------------------

void Update_PostingKeys(TKVXUserSession& s) {
  const TStatements db(s, "TprocessImportLayout Update_PostingKeys", TAnswerForm::Plain);
  // A failure leaves the lines for the next run to pass over again.
  GuardRow([&] {
    TUnitOfWork work(s, "posting_keys");
    // A key of the company posts to the credit side unless its Credit is 0;
    // a missing key or a Null Credit posts to the debit side. Credits are
    // negative in Importe_MXN.
    db.Execute(
        "UPDATE *database*.[gl_journals_import_detail] d LEFT JOIN *database*.[gl_journals_import_sap_postingkeys] k"
        " ON k.[Company]=d.[Company] AND k.[Id]=d.[Posting_Key]"
        " SET d.[Debe]=IF(COALESCE(k.[Credit],0)=0,COALESCE(d.[Importe_MXN],0),0),"
        " d.[Haber]=IF(COALESCE(k.[Credit],0)=0,0,-COALESCE(d.[Importe_MXN],0))"
        " WHERE d.[Posting_Key]<>'' AND d.[Debe]=0 AND d.[Haber]=0 AND d.[Status]<" +
        SQLLiteral(kStagedDone));
    work.Commit();
    return std::string();
  });
}

}  // namespace kvx::process::importer
