// Map: the file kinds (kCatalogue, kBalanceNormal, kBalanceComplement), the
// shared request frame (ServeFile), the account catalogue (AddAccountLine,
// CatalogueText, CreateXMLCatCuentas), the trial balance (BalanceWhere,
// CheckBalance, ValidaBalanza, BalanceText, CreateXMLBalanza), the journals
// file and folio auxiliary (CreateXMLPolizas, CreateXMLAuxiliarFolios; their
// contents in KVX.EContaJournals), the queues (Execute_Bulk).
#include "process/econta/processSATeConta1_3.h"

#include <optional>
#include <string_view>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/econta/KVX.EContaFile.h"
#include "process/econta/KVX.EContaJournals.h"
#include "process/econta/KVX.Status.EConta.h"
#include "process/econta/bindings/econta.Balanza_Intf_13.h"
#include "process/econta/bindings/econta.Catalogo_cuentas_Intf_13.h"
#include "process/inbox/KVX.Status.FilesInbox.h"

namespace kvx::process::econta {

namespace {

using fields::Text;
using fields::Whole;

constexpr char kReference[] = "TprocessSATeConta1_3";
constexpr char kSavepoint[] = "zzz_econta_file";
// Fixed texts the front end shows.
const std::string kNoRecs = "Error: No recs";
const std::string kMissingData = "Error, falta de datos requeridos.";
const std::string kCatalogueFailed = "Error al generar el Catalogo () ";
const std::string kNoAccounts =
    "Error: La empresa no tiene cuentas activas que reportar; el cat\xC3\xA1logo no se gener\xC3\xB3";

// The tax authority's published namespace of the account catalogue.
constexpr std::string_view kCatalogueUri = "http://www.sat.gob.mx/esquemas/ContabilidadE/1_3/CatalogoCuentas";

const TEContaFileKind kCatalogue{"CT", "catalogocuentas", "Catalogo", {"Ctas"}, {}};
const TEContaFileKind kBalanceNormal{"BN", "BCE", "Balanza", {"Ctas"}, {}};
const TEContaFileKind kBalanceComplement{"BC", "BCE", "Balanza", {"Ctas"}, {}};

}  // namespace

std::string TprocessSATeConta1_3::ServeFile(
    const std::string& vid,
    const std::function<TEContaOpening(const TRequest&, const TEContaPeriod&, const TStatements&)>& open,
    const std::string& failure_opening, const std::string& error_file_answer,
    const std::function<std::string(const TEContaRequest&)>& build) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  // The row its caller names, at any status. The attachment and the
  // request's outcome land together; a request whose file was not stored
  // leaves nothing but its outcome.
  static const TRequestSelection kNamedRow{"", {}};
  const TRequestFrame frame{kSavepoint, TFinishFields::All, TRowFailureText{failure_opening, false},
                            TOutcomeLanding::AloneAfterRollback};
  std::string answer;
  const std::optional<std::string> outcome =
      RunRequest(s, db, vid, kNamedRow, frame, [&](const TRequest& request) -> std::optional<std::string> {
        const TEContaPeriod period = NormalisedPeriod(request);
        std::string root_text, base_name;
        const TEContaFileKind* kind = nullptr;
        long long packet_bytes = 0;
        try {
          TEContaOpening opening = open(request, period, db);
          if (!opening.kind) return opening.refusal;
          kind = opening.kind;
          const std::string tax_id = CompanyTaxId(db, request.Company());
          base_name = BaseName(tax_id, period, kind->suffix);
          root_text = build(TEContaRequest{request, period, tax_id, db});
          packet_bytes = db.ServerPacketBytes();
        } catch (const EStatementFailed& e) {
          return e.what();
        }
        // A failed store is told by the kind's step, when it names one.
        TEContaFile file =
            GuardRow([&] { return StoreEContaFile(s, request, *kind, base_name, root_text, packet_bytes); },
                     [&](const std::exception& e) -> TEContaFile {
                       if (kind->stored_step.empty()) throw;
                       throw EKVXError(std::string(kind->stored_step) + " " + e.what());
                     });
        answer = "OK";
        if (file.error_file) {
          answer = error_file_answer;
        } else if (std::string refusal = PacketRefusal("el archivo", static_cast<long long>(file.bytes.size()),
                                                       static_cast<long long>(file.bytes.size()), packet_bytes);
                   !refusal.empty()) {
          // Delivery_File takes the file as it is, in one statement: one the
          // server would refuse on every run ends the request here, with the
          // archive kept among its attachments.
          file.bytes.clear();
          answer = refusal + "; no se guard\xC3\xB3 en Delivery_File, queda comprimido en los anexos de la solicitud";
        }
        // Stored: the outcome lands with the attachment, whatever it says.
        FinishEContaRequest(db, request, answer, file.bytes);
        return std::nullopt;
      });
  if (!outcome) return kNoRecs;
  return outcome->empty() ? answer : *outcome;
}

namespace {

using namespace ::econta::Catalogo_cuentas_Intf_13;

std::string Mark(const std::string& value) { return value.empty() ? std::string(kMissingMark) : value; }

// One "Ctas" line; a level of 0 (or Null) is marked in the description.
void AddAccountLine(const IXMLCatalogo& root, const std::string& code, const std::string& number,
                    const std::string& description, const std::string& parent, int level, bool creditor) {
  IXMLCatalogo_Ctas line = root->Add();
  line->SetCodAgrup(code);
  line->SetNumCta(number);
  line->SetDesc(description);
  if (!parent.empty()) line->SetSubCtaDe(parent);
  line->SetNivel(level);
  if (level == 0) line->SetDesc(description + " " + std::string(kMissingMark) + " Nivel 0");
  line->SetNatur(creditor ? "A" : "D");
}

// The code of an exception's grouping code in the company's copy of the
// catalogue, "" when it has none.
std::string ExceptionCode(const TStatements& db, const std::string& grouper_id, const std::string& company) {
  dac::TUniQuery q;
  db.Select(q, "SELECT [Codigo_agrupador] FROM *database*.[sat_cuentas_codigos_agrupadores] WHERE [Id]=" +
                   SQLLiteral(grouper_id) + " AND [Company]=" + SQLLiteral(company));
  return q.IsEmpty() ? std::string() : std::string(TrimControls(Text(q, "Codigo_agrupador")));
}

std::string CatalogueText(const TEContaRequest& r) {
  const std::string& company = r.request.Company();
  dac::TUniQuery accounts;
  // Inactive accounts and those whose InActive_Record is Null stay out.
  r.db.Select(accounts,
              "SELECT gla.[Id], gla.[Account], gla.[Description], gla.[Level], gla.[Creditor], gla.[Grouper_Type], "
              "glp.[Account] AS [Parent], glg.[Codigo_agrupador] FROM *database*.[gl_accounts] gla "
              "LEFT JOIN *globaldatabase*.[sat_cuentas_codigos_agrupadores] glg ON gla.[grouper_Id]=glg.[Id] "
              "LEFT JOIN *database*.[gl_accounts] glp ON gla.[Parent_Account_Id]=glp.[Id] "
              "WHERE gla.[Company]=" +
                  SQLLiteral(company) +
                  " AND gla.[InActive_Record]<>1 AND (gla.[Account]<>'' OR gla.[Description]<>'') "
                  "ORDER BY gla.[Account], gla.[Id]");
  // The tax authority's schema takes no catalogue without an account.
  if (accounts.IsEmpty()) throw EStatementFailed(kNoAccounts);

  IXMLCatalogo root = NewCatalogo();
  root->SetAttribute("xsi:schemaLocation",
                     std::string(kCatalogueUri) + " " + std::string(kCatalogueUri) + "/CatalogoCuentas_1_3.xsd");
  root->DeclareNamespace(kCatalogue.prefix, kCatalogueUri);
  root->SetVersion("1.3");
  root->SetRFC(Mark(r.tax_id));
  root->SetMes(Mark(r.period.month));
  // A year that is not one makes an error file, like a missing month.
  if (r.period.year == 0)
    root->SetAttribute("Anio", kMissingMark);
  else
    root->SetAnio(r.period.year);

  for (accounts.First(); !accounts.Eof(); accounts.Next()) {
    const std::string number = Text(accounts, "Account");
    const std::string description = Text(accounts, "Description");
    const std::string parent = Text(accounts, "Parent");
    const int level = static_cast<int>(Whole(accounts, "Level"));
    const bool creditor = Whole(accounts, "Creditor") != 0;
    // A code of blanks only is no missing code: it is written empty.
    const std::string code = Text(accounts, "Codigo_agrupador");
    AddAccountLine(root, code.empty() ? std::string(kMissingMark) : std::string(TrimControls(code)), Mark(number),
                   Mark(description), parent, level, creditor);
    if (Whole(accounts, "Grouper_Type") <= 0) continue;

    // One more line per distinct grouping code among the account's
    // exceptions; a failed statement fails the request.
    dac::TUniQuery exceptions;
    r.db.Select(exceptions,
                "SELECT MIN(age.[Grouper_Id]) AS [Grouper_Id] FROM *database*.[gl_accounts_grouper_exception] age "
                "LEFT JOIN *database*.[sat_cuentas_codigos_agrupadores] glg ON age.[Grouper_Id]=glg.[Id] "
                "WHERE age.[Account_Id]=" +
                    SQLLiteral(Text(accounts, "Id")) + " AND age.[Company]=" + SQLLiteral(company) +
                    " GROUP BY glg.[Grouper] ORDER BY glg.[Grouper]");
    for (exceptions.First(); !exceptions.Eof(); exceptions.Next()) {
      const std::string exception_code = ExceptionCode(r.db, Text(exceptions, "Grouper_Id"), company);
      AddAccountLine(root, Mark(exception_code), number.empty() ? std::string(kMissingMark) : number + "." + exception_code,
                     description.empty() ? std::string(kMissingMark) : description + " (" + exception_code + ")",
                     parent, level, creditor);
    }
  }
  return root->XML();
}

}  // namespace

std::string TprocessSATeConta1_3::CreateXMLCatCuentas(const std::string& vid) {
  return ServeFile(
      vid,
      [](const TRequest&, const TEContaPeriod&, const TStatements&) {
        return TEContaOpening{&kCatalogue, {}};
      },
      kCatalogueFailed, kMissingData, CatalogueText);
}

namespace {

using namespace ::econta::Balanza_Intf_13;

// Fixed texts the front end shows.
const std::string kBalanceFailed = "Error al generar la Balanza ";
const std::string kNoLines =
    "Error: No se puede generar la balanza con los par\xC3\xA1metros indicados, verifique A\xC3\xB1o, Mes, "
    "versi\xC3\xB3n.";
const std::string kUnknownCheckError = "Error desconocido: ";
const std::string kNoActiveLines =
    "Error: La balanza no tiene cuentas activas que reportar; la balanza no se gener\xC3\xB3";

// The tax authority's published namespace of the trial balance.
constexpr std::string_view kBalanceUri = "http://www.sat.gob.mx/esquemas/ContabilidadE/1_3/BalanzaComprobacion";

// An amount of a line; Null counts as 0.
Currency AmountOrZero(dac::TDataSet& q, std::string_view field) {
  return fields::IsNull(q, field) ? Currency() : fields::Amount(q, field);
}

// The condition of a balance's lines (table alias A): company, version as
// given, year, and the month in both stored forms ("3" and "03"). Empty,
// with `refusal` set, when the year or month is no whole number.
std::string BalanceWhere(const TRequest& request, const TEContaPeriod& period, const std::string& version,
                         std::string& refusal) {
  refusal = PeriodRefusal(request, period);
  if (!refusal.empty()) return {};
  return "A.[Trial_Balance_Version]=" + SQLLiteral(version) +
         " AND A.[Year]=" + SQLLiteral(std::to_string(period.year)) + " AND " + MonthCondition("A.[Month]", period) +
         " AND A.[Company]=" + SQLLiteral(request.Company());
}

std::string Registros(const TStatements& db, const std::string& sql) {
  dac::TUniQuery q;
  db.Select(q, sql);
  return Text(q, "Registros");
}

// The check of a read request; a failed statement raises EStatementFailed.
std::string CheckBalance(const TKVXUserSession& s, const TStatements& db, const TRequest& request,
                         const TEContaPeriod& period) {
  std::string refusal;
  // The version as the request stores it: one with blanks finds no lines.
  const std::string where = BalanceWhere(request, period, request.Text(4), refusal);
  if (where.empty()) return refusal;
  const bool net_activity = s.ParametersDatabaseRead("APPROVE_BALANCE", "NetActivity", "off") == "on";

  dac::TUniQuery lines;
  db.Select(lines,
            "SELECT A.[Account], A.[Beginning_Balance], A.[Debits], A.[Credits], A.[Ending_Balance], "
            "B.[Account] AS [Account_Number], B.[Creditor] AS [Account_Creditor] "
            "FROM *database*.[trial_balances] A "
            "LEFT JOIN *database*.[gl_accounts] B ON A.[Account]=B.[Id] AND B.[Company]=A.[Company] WHERE " +
                where + " AND A.[Status]=" + std::to_string(static_cast<int>(TTrialBalanceStatus::Reported)) +
                " ORDER BY B.[Account], A.[Id]");
  std::string errors;
  int counted = 0;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    ++counted;
    const std::string number = Text(lines, "Account_Number");
    if (number.empty()) errors += "Error: Debe dar de alta la cuenta " + Text(lines, "Account") + " ";
    const Currency beginning = AmountOrZero(lines, "Beginning_Balance");
    const Currency debits = AmountOrZero(lines, "Debits");
    const Currency credits = AmountOrZero(lines, "Credits");
    const bool credit_nature = !fields::IsNull(lines, "Account_Creditor") && Whole(lines, "Account_Creditor") != 0;
    const Currency expected =
        (net_activity || !credit_nature) ? beginning + debits - credits : beginning - debits + credits;
    // Cents, halves to the even cent; the stored balance as it stands.
    if (expected.Round(2, RoundingMode::HalfEven) != AmountOrZero(lines, "Ending_Balance"))
      errors += "Error: Diferencias en Saldo Final de la cuenta " + number + " ";
  }
  if (counted == 0) return kNoLines;

  // Lines of every status: an account under one code twice is a duplicate.
  const std::string all =
      Registros(db, "SELECT COUNT(*) AS [Registros] FROM *database*.[trial_balances] A WHERE " + where);
  const std::string distinct =
      Registros(db,
                "SELECT COUNT(*) AS [Registros] FROM (SELECT DISTINCT A.[Account], A.[Exception_Grouper_Id] FROM "
                "*database*.[trial_balances] A WHERE " +
                    where + ") cuentas");
  if (all != distinct) errors += "Error: La balanza tiene cuentas duplicadas. ";
  return errors.empty() ? std::string("OK") : errors;
}

// A stored amount as the file writes it: two decimals and "."; Null is "0".
std::string AmountText(dac::TDataSet& q, std::string_view field) {
  return fields::IsNull(q, field) ? std::string("0") : fields::Amount(q, field).ToString(2);
}

std::string BalanceText(const TEContaRequest& r) {
  std::string refusal;
  const std::string where = BalanceWhere(r.request, r.period, std::string(TrimControls(r.request.Text(4))), refusal);
  if (where.empty()) throw EStatementFailed(refusal);
  const std::string tipo_envio(TrimControls(r.request.Text(2)));

  // Reported lines of the company's accounts not marked inactive (Null
  // counts as inactive); the check has seen each of them.
  dac::TUniQuery lines;
  r.db.Select(lines,
              "SELECT A.[Exception_Grouper_Id], A.[Beginning_Balance], A.[Debits], A.[Credits], A.[Ending_Balance], "
              "B.[Account] AS [Account_Number], C.[Codigo_agrupador] AS [Grouper] "
              "FROM *database*.[trial_balances] A "
              "LEFT JOIN *database*.[gl_accounts] B ON A.[Account]=B.[Id] AND B.[Company]=A.[Company] "
              "LEFT JOIN *globaldatabase*.[sat_cuentas_codigos_agrupadores] C ON A.[Exception_Grouper_Id]=C.[Id] "
              "WHERE " +
                  where + " AND A.[Status]=" + std::to_string(static_cast<int>(TTrialBalanceStatus::Reported)) +
                  " AND B.[InActive_Record]<>1 ORDER BY B.[Account], C.[Codigo_agrupador], A.[Id]");
  // The check counts the lines of inactive accounts too; the tax
  // authority's schema takes no balance without an account line.
  if (lines.IsEmpty()) throw EStatementFailed(kNoActiveLines);

  IXMLBalanza root = NewBalanza();
  root->SetAttribute("xsi:schemaLocation",
                     std::string(kBalanceUri) + " " + std::string(kBalanceUri) + "/BalanzaComprobacion_1_3.xsd");
  root->DeclareNamespace(kBalanceNormal.prefix, kBalanceUri);
  root->SetVersion("1.3");
  root->SetRFC(r.tax_id);
  root->SetMes(r.period.month);
  root->SetAnio(r.period.year);
  root->SetTipoEnvio(tipo_envio);
  if (tipo_envio == "C") root->SetFechaModBal(TrimControls(r.request.Text(3)));

  for (lines.First(); !lines.Eof(); lines.Next()) {
    const std::string number = Text(lines, "Account_Number");
    const std::string exception = Text(lines, "Exception_Grouper_Id");
    IXMLBalanza_Ctas line = root->Add();
    if (number.empty())
      line->SetNumCta(kMissingMark);
    else
      line->SetNumCta(exception.empty() ? number : number + "." + Text(lines, "Grouper"));
    line->SetSaldoIni(AmountText(lines, "Beginning_Balance"));
    line->SetDebe(AmountText(lines, "Debits"));
    line->SetHaber(AmountText(lines, "Credits"));
    line->SetSaldoFin(AmountText(lines, "Ending_Balance"));
  }
  return root->XML();
}

}  // namespace

std::string TprocessSATeConta1_3::ValidaBalanza(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  return GuardRow(
      [&] {
        std::string answer;
        const std::optional<TRequest> request = TRequest::ReadOrAnswer(db, vid, kNoRecs, answer);
        if (!request) return answer;
        return CheckBalance(s, db, *request, NormalisedPeriod(*request));
      },
      TRowFailureText{kUnknownCheckError, false});
}

std::string TprocessSATeConta1_3::CreateXMLBalanza(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  return ServeFile(
      vid,
      [&s](const TRequest& request, const TEContaPeriod& period, const TStatements& db) {
        TEContaOpening opening;
        opening.refusal = CheckBalance(s, db, request, period);
        if (!IsOk(opening.refusal)) return opening;
        // Any other TipoEnvio would give a file without a name.
        const std::string_view tipo_envio = TrimControls(request.Text(2));
        if (tipo_envio == "N")
          opening.kind = &kBalanceNormal;
        else if (tipo_envio == "C")
          opening.kind = &kBalanceComplement;
        else
          opening.refusal = "Error: El tipo de env\xC3\xADo debe ser \"N\" o \"C\": \"" + request.Text(2) + "\"";
        return opening;
      },
      kBalanceFailed, kMissingData, BalanceText);
}

namespace {

// Fixed texts the front end shows.
const std::string kJournalsFailed = "Error al generar las P\xC3\xB3lizas ";
const std::string kFolioAuxiliaryFailed = "Error al generar el Auxiliar de Folios ";

// The queued `files_inbox` rows of an action, oldest upload first.
std::vector<std::string> InboxQueuedIds(const TStatements& db, std::string_view action) {
  return db.SelectIds("SELECT [Id] FROM *database*.[files_inbox] WHERE [Action]=" + SQLLiteral(action) +
                      " AND [Status]=" + SQLLiteral(inbox::TFilesInboxStatus::Queued) +
                      " ORDER BY [Upload_DateTime],[Id]");
}

}  // namespace


std::string TprocessSATeConta1_3::CreateXMLPolizas(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  TJournalsFilter filter;
  return ServeFile(
      vid,
      [&filter](const TRequest& request, const TEContaPeriod& period, const TStatements& db) {
        TEContaOpening opening;
        opening.refusal = JournalsRefusal(request, period, db, filter);
        if (opening.refusal.empty()) opening.kind = &kJournalsFile;
        return opening;
      },
      kJournalsFailed, kMissingData, [&](const TEContaRequest& r) { return JournalsText(s, r, filter); });
}

std::string TprocessSATeConta1_3::CreateXMLAuxiliarFolios(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  return ServeFile(
      vid,
      [](const TRequest& request, const TEContaPeriod& period, const TStatements&) {
        TEContaOpening opening;
        opening.refusal = FolioAuxiliaryRefusal(request, period);
        if (opening.refusal.empty()) opening.kind = &kFolioAuxiliaryFile;
        return opening;
      },
      kFolioAuxiliaryFailed, kMissingData, [&s](const TEContaRequest& r) { return FolioAuxiliaryText(s, r); });
}

std::string TprocessSATeConta1_3::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  struct TQueue {
    std::string_view type;
    std::string (TprocessSATeConta1_3::*operation)(const std::string&);
    bool files_inbox = false;  // a files_inbox action, not a process type
  };
  const TQueue queues[] = {
      {queue::kSATCatCts1, &TprocessSATeConta1_3::CreateXMLCatCuentas},
      {queue::kSATBalanz1, &TprocessSATeConta1_3::CreateXMLBalanza},
      {queue::kSATPoliza1, &TprocessSATeConta1_3::CreateXMLPolizas},
      {kChartUploadAction, &TprocessSATeConta1_3::Update_GL_Accounts, true},
      {kTrialBalanceUploadAction, &TprocessSATeConta1_3::UploadInboxTrialBalance, true},
      {queue::kSATUpTB, &TprocessSATeConta1_3::UploadRequestTrialBalance},
      // Last: the longest of the files, after the uploads the user waits on.
      {queue::kSATAuxFol1, &TprocessSATeConta1_3::CreateXMLAuxiliarFolios},
  };
  std::string gathered;
  for (const TQueue& q : queues) {
    for (const std::string& id : q.files_inbox ? InboxQueuedIds(db, q.type) : TRequest::QueuedIds(db, q.type)) {
      // A request that raised was not finished: it stays queued. A lost
      // link ends the pass.
      bool answered = false;
      const std::string answer = GuardRow(
          [&] {
            std::string served = (this->*q.operation)(id);
            answered = true;
            return served;
          },
          kMessageOnly);
      if (!answered)
        eventlog::Log(std::string(kReference) + " " + id + ": " + answer + " (la solicitud sigue en cola)", "Err");
      if (!IsOk(answer)) gathered += "|" + answer;
    }
  }
  return gathered.empty() ? "OK" : gathered;
}

}  // namespace kvx::process::econta
