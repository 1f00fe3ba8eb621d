// The linking run of a Halvorin run: staged journal lines selected by the
// deployment's statements (`xx_process_files_config`, run read-only on the
// report account) and by two statements of the program, each line handed to
// the handler that completes it.
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.Answer.h"
#include "base/KVX.ReadOnlyStatements.h"
#include "base/KVX.ReportAccount.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"

namespace kvx::addons {

namespace {

// A list setting's items as literals joined by ",".
std::string Literals(const std::vector<std::string>& items) {
  // Each item is quoted on its own, so two accounts give two literals with one comma between. An
  // empty list gives "", which a caller must not place inside IN ().
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + SQLLiteral(item);
  return out;
}

std::string Counter(int n, int count) { return std::to_string(n) + "/" + std::to_string(count); }

}  // namespace

// Connects on first use and keeps the answer for the rest of the run. A failure is kept too: it is
// not retried, and each later configured statement is omitted with the same answer. The session's
// identity parameters are set only on a connection that succeeded.
bool Taddon_halvorin_processFiles::TRun::ReportAccount() {
  if (!reportAnswer_) {
    report_ = std::make_unique<TKVXDatabase0>();
    reportAnswer_ = ConnectReportAccount(s_.KVXDatabase(), *report_);
    if (IsOk(*reportAnswer_)) report_->Params() = s_.Identity();
  }
  return IsOk(*reportAnswer_);
}

// Looks up a statement by its description and returns it only when it can also be run. A missing
// or blank statement and a failed report account both log an error and return "", which Lines
// takes as nothing to select.
std::string Taddon_halvorin_processFiles::TRun::Configured(const std::string& description,
                                                           const std::string& reference) {
  dac::TUniQuery q;
  process::TStatements(s_, reference, process::TAnswerForm::Plain)
      .Select(q, "SELECT [Config] FROM *database*.[xx_process_files_config] WHERE [Description]=" +
                     SQLLiteral(description));
  // An empty result is tested before the field is read, so a missing row and a blank Config end in
  // the same message.
  const std::string sql = q.IsEmpty() ? std::string() : process::fields::Text(q, "Config");
  if (TrimControls(sql).empty()) {
    LogError("Error: xx_process_files_config no tiene la consulta '" + description + "'; se omite");
    return "";
  }
  // The account is opened only once there is a statement to run. A non-empty return therefore
  // guarantees that report_ is connected, and Lines relies on this when it dereferences it.
  if (!ReportAccount()) {
    LogError(*reportAnswer_ + "; se omite '" + description + "'");
    return "";
  }
  return sql;
}

// Selects the lines, copies them into items and passes them one by one to the handler. With
// configured set, sql must come from Configured, since it runs on report_; otherwise it runs on
// the session's own statements. An empty sql selects nothing but still logs the queried text.
void Taddon_halvorin_processFiles::TRun::Lines(
    const std::string& sql, bool configured, const std::string& reference, THalvorinHandlerId handlerId,
    bool withCompany, const std::string& clearing, const std::string& queried,
    const std::function<std::string(const std::string& id, int n, int count)>& logLine) {
  dac::TUniQuery lines;
  std::string failure;  // why the list cannot be worked ("" when it can)
  if (configured && !sql.empty()) {
    TReadOnlyStatements readOnly(*report_);
    const std::string answer = readOnly.Open(&lines, sql, "", "", reference);
    // A configured statement is free text, so its result is checked before use: without both Id
    // and Company columns the list is refused here instead of failing at the first row.
    if (!IsExactlyOk(answer))
      failure = reference + ": " + answer;
    else if (!lines.FindField("Id") || !lines.FindField("Company"))
      failure = reference + ": la consulta configurada debe devolver Id y Company; se omite";
  } else if (!sql.empty()) {
    process::TStatements(s_, reference, process::TAnswerForm::Plain).Select(lines, sql);
  }
  if (!failure.empty()) LogError(failure);
  // The query's end is logged before its lines are worked.
  if (!queried.empty()) Log(queried);
  // This return waits until the failure and the end of the query are logged, so the log keeps its
  // sequence even for an omitted list.
  if (sql.empty() || !failure.empty()) return;
  const int count = lines.RecordCount();
  if (count == 0) return;
  // The handler is looked up once, and only when there are rows; without one the selected lines
  // are left alone.
  const THalvorinHandler* handler = HandlerFor(Step(22), handlerId);
  if (!handler) return;
  // The rows are read first: a handler's own statements may reopen lists.
  std::vector<THalvorinItem> items;
  // Company stays "" when withCompany is false, even if the query returned it, and that also keeps
  // OpenInvoices from being called below.
  for (lines.First(); !lines.Eof(); lines.Next())
    items.push_back({process::fields::Text(lines, "Id"), withCompany ? process::fields::Text(lines, "Company") : "",
                     clearing});
  int n = 0;
  for (const THalvorinItem& item : items) {
    ++n;
    // logLine may be passed as nullptr, and calling an empty std::function throws, so it is tested
    // first.
    if (logLine) {
      const std::string text = logLine(item.id, n, count);
      if (!text.empty()) Log(text);
    }
    // OpenInvoices runs before the handler for each item with a company. Payment and bank items
    // carry one too but are exempt by their handler id, so a new handler gets this call unless it
    // is added here.
    if (!item.company.empty() && handlerId != THalvorinHandlerId::CFDI_Update_OtherPayment &&
        handlerId != THalvorinHandlerId::CFDI_Update_Banks)
      OpenInvoices(item.company);
    Call(*handler, item);
  }
}

// Runs the linking lists one after another: payments, foreign invoices, the reception links, parts
// and banks. A list that cannot be read is logged and omitted, and the next one still runs.
void Taddon_halvorin_processFiles::TRun::LinkingRun() {
  using H = THalvorinHandlerId;
  Log("Ln 706 Inicia Vinculaciones");

  {
    // The statement is fetched before the request is logged, so an error about a missing one
    // appears ahead of that log line.
    const std::string sql = Configured("Compensacion", "Taddon_halvorin_processFiles Compensacion");
    Log("Ln 711 Solicita Query CFDI_Update_OtherPayment");
    Lines(sql, true, "Taddon_halvorin_processFiles Compensacion", H::CFDI_Update_OtherPayment, true, "",
          "Ln 713 Terminó Query CFDI_Update_OtherPayment", nullptr);
    Log("Ln 728 Terminó proceso CFDI_Update_OtherPayment");
  }

  {
    const std::string accounts = Literals(
        SplitList(s_.ParametersDatabaseReadAsIs(kHalvorinSection, "ForeignInvoiceAccounts", "440010,440310")));
    Log("Ln 735 Solicita Query Update_Foreign_Invoice");
    // With no accounts the statement would hold an invalid IN (), so "" is passed and only the log
    // lines remain. The condition on co.[Role_Supplier_Creditor] also drops journal lines without
    // a matching contact, despite the LEFT JOIN.
    Lines(accounts.empty()
              ? std::string()
              : "SELECT jd.[Id], jd.[Company] FROM *database*.[gl_journals_import_detail] jd "
                "LEFT JOIN *database*.[contacts_legal_entities] co ON jd.[xx_vendor]=co.[Id] AND "
                "co.[Company]=jd.[Company] WHERE jd.[NumCta] IN (" +
                    accounts +
                    ") AND co.[Role_Supplier_Creditor]=3 AND jd.[xx_reference] <> '' AND jd.[NumFactExt] IS NULL",
          false, "Taddon_halvorin_processFiles Update_Foreign_Invoice", H::Update_Foreign_Invoice, false, "",
          "Ln 737 Terminó Query Update_Foreign_Invoice", nullptr);
    Log("Ln 753 Terminó proceso Update_Foreign_Invoice");
  }

  // One configured list of the reception handler. The description finds the statement, the two
  // references label its lookup and its run, and clearing is handed to the handler with each item.
  struct TReferenceLink {
    const char* description;
    const char* configReference;
    const char* listReference;
    const char* logText;
    const char* clearing;
  };
  // The table's order is the run order: the three reference lists pass clearing "0", then the
  // clearing list passes "1".
  static const TReferenceLink kLinks[] = {
      {"440010 Reference", "Taddon_halvorin_processFiles Cta 440010",
       "Taddon_halvorin_processFiles Cta 440010 Reference", "Ln 813 CFDI_Update_UniqueID_Reception ", "0"},
      {"440310 Reference", "Taddon_halvorin_processFiles Cta 440310",
       "Taddon_halvorin_processFiles Cta 440310 Reference", "Ln 853 CFDI_Update_UniqueID_Reception ", "0"},
      {"411010 Reference", "Taddon_halvorin_processFiles Cta 411010",
       "Taddon_halvorin_processFiles Cta 411010 Reference", "Ln 892 CFDI_Update_UniqueID_Reception ", "0"},
      {"440010 440310 411010 Clearing", "Taddon_halvorin_processFiles Cta 440010 440310 411010 Clearing",
       "Taddon_halvorin_processFiles Cta 440010 440310 411010", "Ln 932 CFDI_Update_UniqueID_Reception ", "1"},
  };
  // Read once before the loop, so one value governs all the links.
  const bool receptionOn = On("ExecuteProcessCFDI_Update_UniqueID_Reception", "on");
  for (const TReferenceLink& link : kLinks) {
    // This lookup runs even when the switch is off, so a missing statement is still logged.
    const std::string sql = Configured(link.description, link.configReference);
    // Off, the lines are neither selected nor handed over.
    if (!receptionOn) continue;
    const std::string text = link.logText;
    // The empty queried text means no end-of-query line for these lists. Each item logs its
    // position instead, such as "Ln 813 CFDI_Update_UniqueID_Reception 3/12".
    Lines(sql, true, link.listReference, H::CFDI_Update_UniqueID_Reception, true, link.clearing, "",
          [&](const std::string&, int n, int count) { return text + Counter(n, count); });
  }

  {
    const std::string sql = Configured("400010 451010 704100 Reference",
                                       "Taddon_halvorin_processFiles Cta 400010 451010 704100 Reference");
    Log("Ln 952 Solicita Query REMISIONES CFDI_Update_Parts 400010 451010 704100 Reference");
    // Company is passed on, so OpenInvoices is called before each of these items.
    Lines(sql, true, "Taddon_halvorin_processFiles Cta 400010, 451010 y 704100 Reference", H::CFDI_Update_Parts, true,
          "", "Ln 954 Terminó Query REMISIONES CFDI_Update_Parts 400010 451010 704100 Reference",
          [](const std::string& id, int n, int count) {
            return "Ln 973 procesando Update_Parts-glimportdetail " + id + " " + Counter(n, count);
          });
    Log("Ln 982 Terminó proceso REMISIONES CFDI_Update_Parts");
  }

  {
    const std::string account = s_.ParametersDatabaseReadAsIs(kHalvorinSection, "BankLinkAccount", "440010");
    const std::string excluded = s_.ParametersDatabaseReadAsIs(kHalvorinSection, "BankLinkExcludedYear", "2014");
    Log("Ln 990 Solicita Query CFDI_Update_Banks");
    // Both settings enter as literals. SQL comparisons with NULL are not true, so a line with NULL
    // in any of the compared columns is left out, including one without a year. The statement is
    // the program's own, hence configured is false and the report account is not needed.
    Lines("SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] WHERE [NumCta]=" + SQLLiteral(account) +
              " AND [xx_clrngdoc] > '2' AND [xx_clrngdoc] <> [NumUnidenPol] AND [UUID_CFDI] > '' AND [Anio] <> " +
              SQLLiteral(excluded) + " AND [Status]=0",
          false, "Taddon_halvorin_processFiles Cta 440010 Bancos (569380,382,390,502)", H::CFDI_Update_Banks, true, "",
          "Ln 992 Terminó Query CFDI_Update_Banks",
          [](const std::string&, int n, int count) { return "Ln 1000 CFDI_Update_Banks " + Counter(n, count); });
    Log("Ln 1009 Terminó proceso CFDI_Update_Banks");
  }
}

}  // namespace kvx::addons
