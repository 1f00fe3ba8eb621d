/*
 * Turns retention records into queued stamping drafts and moves each record along its statuses.
 * Execute_Bulk picks up to 100 record ids and hands them one by one to Execute, which works each
 * under the record lock and rechecks its status there. For a released or reissued record,
 * CreateRetentionIni gathers the record's rows into one structure, has it rendered as INI text and
 * posts that to the `electronic_invoice` queue. The answer comes back as text and decides the next
 * status; both are stored on the record in one statement. Failures inside a step travel as
 * exceptions up to a GuardRow, which turns them into the text the record keeps.
 */
#include "process/retentions/processRetentionsPaymentsInvoices.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "cfdi/KVX.RetencionesIni.h"
#include "core/KVX.Error.h"
#include "core/KVX.NumberText.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LockedRecord.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/emission/KVX.ElectronicInvoice.h"
#include "process/retentions/KVX.Status.Retentions.h"

namespace kvx::process::retentions {

namespace {

namespace cr = cfdi::retenciones;
using S = TRetentionRecordStatus;
using fields::IsNull;
using fields::Text;
using fields::Whole;

// Fixed texts: operators and the front end read them.
constexpr char kReference[] = "ProcessRetentionsPaymentsInvoices";
constexpr char kClassName[] = "TProcessRetentionsPaymentsInvoices";
constexpr char kSavepoint[] = "retention_draft";
constexpr char kTable[] = "sat_cfdi_retenciones_pagos_master";
// Used twice: Execute_Bulk filters on it, and CreateRetentionIni checks it again because Execute
// can be called directly with any id.
constexpr char kRecordType[] = "RetPa";
constexpr char kTypeCode[] = "ECfdiRet";
// Stored with the queued row so that the emission can find its way back to the retention record.
// It must stay equal to the source type the emission looks for, or refusals and cancellations
// would no longer reach the record.
constexpr char kSourceType[] = "RetPaIn1";
constexpr char kStepPrefix[] = "Create Retention Invoice:";
constexpr char kPerRun[] = "100";  // records per run and cycle

bool Is(int64_t status, S code) { return status == StatusValue(code); }

// --- A column as the INI text takes it ---

// An amount column (four decimals).
cr::TIniNumber Amount(dac::TDataSet& q, std::string_view f) {
  // A null column becomes the empty alternative, not 0, so the INI builder can tell an amount that
  // was never entered from a real zero.
  if (IsNull(q, f)) return std::monostate{};
  return fields::Amount(q, f);
}

// A column of more decimals than money's four (a proportion).
cr::TIniNumber Wide(dac::TDataSet& q, std::string_view f) {
  if (IsNull(q, f)) return std::monostate{};
  // Goes through the column's text because the four-decimal reader has no room for a value such as
  // 0.123456. Text that is no plain decimal raises, which ends the draft with the offending value
  // quoted in the reason.
  const std::string text = Text(q, f);
  const std::optional<double> v = ParsePlainDecimal(text);
  if (!v) throw EValueConvertError("'" + text + "' is not a valid decimal value");
  return *v;
}

cr::TIniNumber WholeNumber(dac::TDataSet& q, std::string_view f) {
  if (IsNull(q, f)) return std::monostate{};
  return Whole(q, f);
}

std::optional<TDateTime> Date(dac::TDataSet& q, std::string_view f) {
  if (IsNull(q, f)) return std::nullopt;
  return q.FieldByName(f).AsDateTime();
}

// Only the value 1 counts as on; any other number reads as off.
bool Switch(dac::TDataSet& q, std::string_view f) { return Whole(q, f) == 1; }

// Runs no query: it copies columns from the record row the caller has already fetched and locked.
// A new field therefore needs its column in that row as well as its line here.
cr::TRetentionMaster ReadMaster(dac::TDataSet& q) {
  cr::TRetentionMaster m;
  m.Type_Code = Text(q, "Type_Code");
  // The document's folio and unique id: a record without one cannot be
  // queued.
  if (IsNull(q, "Number")) throw ELookupFailed("the record has no Number");
  m.Number = Whole(q, "Number");
  m.DateTime = Date(q, "DateTime");
  m.CveRetenc = Text(q, "CveRetenc");
  m.DescRetenc = Text(q, "DescRetenc");
  m.Extranjero = Switch(q, "Extranjero");
  m.NumRegIdTrib = Text(q, "NumRegIdTrib");
  m.MesIni = WholeNumber(q, "MesIni");
  m.MesFin = WholeNumber(q, "MesFin");
  m.Ejerc = WholeNumber(q, "Ejerc");
  m.montoTotOperacion = Amount(q, "montoTotOperacion");
  m.montoTotGrav = Amount(q, "montoTotGrav");
  m.montoTotExent = Amount(q, "montoTotExent");
  m.montoTotRet = Amount(q, "montoTotRet");
  m.dividendosActivo = Switch(q, "dividendosActivo");
  m.CveTipDivOUtil = Text(q, "dividendosDividOUtil_CveTipDivOUtil");
  m.MontISRAcredRetMexico = Amount(q, "dividendosDividOUtil_MontISRAcredRetMexico");
  m.MontISRAcredRetExtranjero = Amount(q, "dividendosDividOUtil_MontISRAcredRetExtranjero");
  m.MontRetExtDivExt = Amount(q, "dividendosDividOUtil_MontRetExtDivExt");
  m.TipoSocDistrDiv = Text(q, "dividendosDividOUtil_TipoSocDistrDiv");
  m.MontISRAcredNal = Amount(q, "dividendosDividOUtil_MontISRAcredNal");
  m.MontDivAcumNal = Amount(q, "dividendosDividOUtil_MontDivAcumNal");
  m.MontDivAcumExt = Amount(q, "dividendosDividOUtil_MontDivAcumExt");
  // The one field read with Wide, since it is a proportion and not a money amount.
  m.ProporcionRem = Wide(q, "dividendosRemanente_ProporcionRem");
  m.interesesActivo = Switch(q, "interesesActivo");
  m.SistFinanciero = Text(q, "interesesSistFinanciero");
  m.RetiroAORESRetInt = Text(q, "interesesRetiroAORESRetInt");
  m.OperFinancDerivad = Text(q, "interesesOperFinancDerivad");
  m.MontIntNominal = Amount(q, "interesesMontIntNominal");
  m.MontIntReal = Amount(q, "interesesMontIntReal");
  m.Perdida = Amount(q, "interesesPerdida");
  m.RetirosActivos = Switch(q, "RetirosActivos");
  return m;
}

// The rest of the record's rows. Any statement that fails raises
// EStatementFailed with "(DBs)" and the database's answer.
cr::TRetentionRecord ReadRecord(const TStatements& db, dac::TDataSet& record) {
  TKVXUserSession& s = db.Session();
  cr::TRetentionRecord r;
  r.master = ReadMaster(record);
  const std::string id = Text(record, "Id");
  const std::string company = Text(record, "Company");

  // One query object serves all the selects below, and each Select replaces the previous result.
  // Whatever a later step needs must be copied out before the next Select.
  dac::TUniQuery q;
  db.Select(q,
            "SELECT [Id], [BaseRet], [Impuesto], [montoRet], [TipoPagoRet] FROM "
            "*database*.[sat_cfdi_retenciones_pagos_detail] WHERE [Sat_Cfdi_Retenciones_Pagos_Id]=" +
                SQLLiteral(id) + " ORDER BY [Id]");
  // Rows come in `Id` order, so rebuilding the same record lists its taxes in the same sequence.
  for (q.First(); !q.Eof(); q.Next())
    r.taxes.push_back({Amount(q, "BaseRet"), Text(q, "Impuesto"), Amount(q, "montoRet"), Text(q, "TipoPagoRet")});

  db.Select(q,
            "SELECT [Id], [SistemaFinanc], [MontTotAportAnioInmAnterior], [MontIntRealesDevengAniooInmAnt], "
            "[HuboRetirosAnioInmAntPer], [MontTotRetiradoAnioInmAntPer], [MontTotExentRetiradoAnioInmAnt], "
            "[MontTotExedenteAnioInmAnt], [HuboRetirosAnioInmAnt], [MontTotRetiradoAnioInmAnt], [NumReferencia] "
            "FROM *database*.[sat_cfdi_retenciones_pagos_retiros] WHERE [sat_cfdi_retenciones_pagos_Id]=" +
                SQLLiteral(id) + " ORDER BY [Id] LIMIT 1");
  // Kept outside the block because the deposits are read last, when the result holding this id has
  // long been replaced.
  std::string retirement_id;
  // Only the retirement row with the lowest `Id` is used. With no row, the retirement stays unset
  // and the deposits further down are skipped.
  if (!q.IsEmpty()) {
    cr::TRetentionRetirement p;
    retirement_id = Text(q, "Id");
    p.SistemaFinanc = Text(q, "SistemaFinanc");
    p.MontTotAportAnioInmAnterior = Amount(q, "MontTotAportAnioInmAnterior");
    p.MontIntRealesDevengAniooInmAnt = Amount(q, "MontIntRealesDevengAniooInmAnt");
    p.HuboRetirosAnioInmAntPer = Text(q, "HuboRetirosAnioInmAntPer");
    p.MontTotRetiradoAnioInmAntPer = Amount(q, "MontTotRetiradoAnioInmAntPer");
    p.MontTotExentRetiradoAnioInmAnt = Amount(q, "MontTotExentRetiradoAnioInmAnt");
    p.MontTotExedenteAnioInmAnt = Amount(q, "MontTotExedenteAnioInmAnt");
    p.HuboRetirosAnioInmAnt = Text(q, "HuboRetirosAnioInmAnt");
    p.MontTotRetiradoAnioInmAnt = Amount(q, "MontTotRetiradoAnioInmAnt");
    p.NumReferencia = Text(q, "NumReferencia");
    r.retirement = p;
  }

  db.Select(q,
            "SELECT [legal_entities].[Tax_Id], [legal_entities].[Name], [legal_entities].[Curp], "
            "[legal_entities].[Config_File], [certificates].[Id] AS Certificate_Row, "
            "[certificates].[Number] AS Certificate_Number, [certificates].[ValidFrom], [certificates].[ValidTo] "
            "FROM *database*.[legal_entities] LEFT JOIN *database*.[certificates] ON "
            "[legal_entities].[Certificate_Id] = [certificates].[Id] WHERE [legal_entities].[Id]=" +
                SQLLiteral(company));
  // A company without its row still builds, with empty issuer values.
  s.ParametersEntitySet(q.IsEmpty() ? std::string() : Text(q, "Config_File"));
  // The left join still returns the company when it has no certificate, so an empty result here
  // means that the company row itself is missing.
  if (!q.IsEmpty()) {
    cr::TRetentionCompany c{Text(q, "Tax_Id"), Text(q, "Name"), Text(q, "Curp"), std::nullopt, std::nullopt,
                            std::nullopt};
    // The certificate's own id tells whether the join found one. When it is null, number and
    // validity dates stay unset instead of being read from null columns.
    if (!IsNull(q, "Certificate_Row")) {
      c.Certificate_Number = Text(q, "Certificate_Number");
      c.ValidFrom = Date(q, "ValidFrom");
      c.ValidTo = Date(q, "ValidTo");
    }
    r.company = c;
  }

  // The receiver is a contact of the record's own company: the table's key
  // is both.
  db.Select(q, "SELECT [Tax_Id], [Name], [CURP], [email] FROM *database*.[contacts_legal_entities] WHERE [Id]=" +
                   SQLLiteral(Text(record, "Receptor_Contact_Legal_Entity_Id")) +
                   " AND [Company]=" + SQLLiteral(company));
  // A receiver that is not found is no error at this point; the record goes on with the receiver
  // unset.
  if (!q.IsEmpty()) r.receiver = cr::TRetentionReceiver{Text(q, "Tax_Id"), Text(q, "Name"), Text(q, "CURP"), Text(q, "email")};

  // The entity must be registered in the global database for its documents
  // to be stamped.
  db.Select(q,
            "SELECT [Sat_Pac_Cfdi], [Id] FROM *globaldatabase*.[entities] WHERE [Id]=(SELECT [Id] FROM "
            "*database*.[database_config] LIMIT 1)");
  // Only the existence of the row matters; its values are not read. The raise stops the draft
  // before anything is queued.
  if (q.IsEmpty()) throw EStepFailed("(DBs)Error: PAC Selection");

  // The deposits need both the master's switch and a retirement row to hang on. The retirement row
  // itself was read whatever the switch says.
  if (r.master.RetirosActivos && r.retirement) {
    db.Select(q,
              "SELECT [Id], [TipoAportacionODeposito], [MontAportODep], [RFCFiduciaria] FROM "
              "*database*.[sat_cfdi_retenciones_pagos_retiros_detail] WHERE "
              "[sat_cfdi_retenciones_pagos_retiros_Id]=" +
                  SQLLiteral(retirement_id) + " ORDER BY [Id]");
    for (q.First(); !q.Eof(); q.Next())
      r.retirement->deposits.push_back(
          {Text(q, "TipoAportacionODeposito"), Amount(q, "MontAportODep"), Text(q, "RFCFiduciaria")});
  }
  return r;
}

// The note a record gets when its queued row was left as it was: the
// queue answers "OK" for such a row too.
std::string LeftAlone(const TStatements& db, const std::string& company, const std::string& unique_id) {
  // Must run before the draft is posted, because afterwards the status could no longer tell an old
  // row from one just queued. FOR UPDATE keeps other transactions from changing the row while it
  // is locked. No row, or one below Queued, gives an empty note.
  dac::TUniQuery q;
  db.Select(q, "SELECT [Id], [Status] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(company) +
                   " AND [Unique_Id]=" + SQLLiteral(unique_id) + " FOR UPDATE");
  if (q.IsEmpty() || Whole(q, "Status") < StatusValue(TElectronicInvoiceStatus::Queued)) return "";
  // For example, row 57 found at status 70 gives " (electronic_invoice 57 left at 70)", which is
  // appended to the queue's answer.
  return " (electronic_invoice " + Text(q, "Id") + " left at " + std::to_string(Whole(q, "Status")) + ")";
}

}  // namespace

// Answers an empty text whatever happened to the records; each outcome is found in the record's
// own `Last_Status`. A released record takes two runs to finish: the first queues its draft and
// leaves it at DraftQueued, the second moves it to Done. Failed is not among the selected
// statuses, so a failed record waits until something else changes its status.
std::string TProcessRetentionsPaymentsInvoices::Execute_Bulk() {
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  // The ids are collected first and locked one at a time later, so a record may change in between;
  // Execute checks the status again under the lock.
  for (const std::string& id : db.SelectIds(
           "SELECT [Id] FROM *database*.[sat_cfdi_retenciones_pagos_master] WHERE [Type_Code]=" +
           SQLLiteral(kRecordType) + " AND [Status] IN (" + SQLLiteral(S::Released) + "," +
           SQLLiteral(S::DraftQueued) + "," + SQLLiteral(S::Confirmed) + "," + SQLLiteral(S::Withdrawn) + "," +
           SQLLiteral(S::Reissue) + "," + SQLLiteral(S::Dropped) + ") ORDER BY [Number] LIMIT " + kPerRun))
    Execute(id);
  return "";
}

std::string TProcessRetentionsPaymentsInvoices::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  // Hands the frame the status to store when the step reports a failure text or cannot finish.
  const TLockedRecordFrame frame{kTable, kSavepoint, kClassName, Name, "record", false, StatusValue(S::Failed)};
  RunLockedRecord(s, frame, CurrentId, [&](dac::TUniQuery& record) -> std::optional<std::string> {
    const int64_t status = Whole(record, "Status");
    // Moved on since it was selected: left as it is.
    if (status < StatusValue(S::Released) || status > StatusValue(S::Dropped)) return std::nullopt;
    // Starts as Failed, so success has to be set explicitly; an exception or an answer that is not
    // OK leaves it there.
    int next = StatusValue(S::Failed);
    const std::string text = GuardRow(
        [&]() -> std::string {
          if (Is(status, S::Released) || Is(status, S::Reissue)) {
            const std::string answer = CreateRetentionIni(record);
            // A reissued record goes straight to Done, while a released one stops at DraftQueued
            // and is closed by a later run.
            if (IsOk(answer)) next = StatusValue(Is(status, S::Reissue) ? S::Done : S::DraftQueued);
            // The prefix stands before failures too, as in "Create Retention Invoice:Error: ...".
            // Such a text no longer begins with the error word, which is why the outcome is
            // carried by `next` and not read from the text alone.
            return kStepPrefix + answer;
          }
          // The draft is already in the queue, so these two statuses only close the record;
          // nothing is built or posted again.
          if (Is(status, S::DraftQueued) || Is(status, S::Confirmed)) {
            next = StatusValue(S::Done);
            return "OK";
          }
          // Reached by Withdrawn, Dropped and any other status inside the accepted range. `next`
          // is still Failed, so the record ends there with its former status named in the reason.
          return "Error: status " + std::to_string(status) + " has no step of the retention drafts";
        },
        TRowFailureText{"Error: except ", false});
    if (IsError(text)) next = StatusValue(S::Failed);
    // Nothing of a failed step stays: the reason is written on its own.
    if (next == StatusValue(S::Failed)) return text;
    // Success path only: status and text change in one statement, in the same locked step as the
    // queued draft, so the two do not drift apart.
    TStatements(s, Name).Execute(SQLUpdateStatement(kTable, {{"Status", SQLLiteral(next)}, {"Last_Status", SQLLiteral(text)}},
                                                    "[Id]=" + SQLLiteral(CurrentId)));
    // No text for the frame to record, since the row has just been written here.
    return std::nullopt;
  });
  return "";
}

std::string TProcessRetentionsPaymentsInvoices::CreateRetentionIni(dac::TDataSet& record) {
  // The Db answer form makes a failed statement's message begin with "(DBs)", the mark the error
  // handler below tests for.
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Db);
  return GuardRow(
      [&]() -> std::string {
        const cr::TRetentionRecord r = ReadRecord(db, record);
        // A record of another type answers OK without queuing anything, so Execute still advances
        // its status. The check comes after the whole record is read, so a lookup that fails is
        // reported even for such a record.
        if (r.master.Type_Code != kRecordType) return "OK";
        const std::string text = cr::RetencionesIniText(r);
        const std::string company = Text(record, "Company");
        const std::string unique_id = cr::RetencionesIdUnico(r.master);
        // Taken before the post and used only when the post answers OK.
        const std::string note = LeftAlone(db, company, unique_id);
        const std::string answer = ExecutePostCFDI_Draft(unique_id, text, company, Text(record, "Id"), kTypeCode);
        // A refusal is stripped of its SQL statement here because it arrives as an ordinary answer
        // and does not pass through the exception handler.
        return IsOk(answer) ? answer + note : std::string(WithoutStatement(answer));
      },
      [](const std::exception& e) {
        // A refused statement is told by its reason, never by the statement.
        const std::string message(WithoutStatement(e.what()));
        // Separates database failures from the rest. A record without a number, for instance,
        // becomes "Error:  (SYS)the record has no Number", while a message already marked "(DBs)"
        // only gets the error word in front.
        return message.starts_with("(DBs)") ? "Error:  " + message : "Error:  (SYS)" + message;
      });
}

std::string TProcessRetentionsPaymentsInvoices::ExecutePostCFDI_Draft(const std::string& UniqueId,
                                                                      const std::string& myIniString,
                                                                      const std::string& myCompany,
                                                                      const std::string& mySourceId,
                                                                      const std::string& myTypeCode) {
  // Adds the session and the fixed source type to the caller's values and returns the queue's
  // answer unchanged. It catches nothing, so an exception from the post reaches the guard in
  // CreateRetentionIni.
  return emission::PostCfdiDraft(*FKVXUserSession, UniqueId, myIniString, myCompany, mySourceId, myTypeCode,
                                 kSourceType);
}

}  // namespace kvx::process::retentions
