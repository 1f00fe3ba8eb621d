// Map: the journal's master (found or made) and the shared line writer;
// the one-pass export by journal number; the master pass and the
// record-by-record detail pass; the set-based detail pass.
//
// The Halvorin staged journals (gl_journals_import_detail) into the ledger
// tables. A journal is the staged lines of one company, period and journal
// number; its master is joined while it is not yet taken by the journal
// checks (5, 7, 10), and everything one journal writes lands in one unit of
// work. Values are copied from the staged rows by the statements
// themselves (INSERT ... SELECT), so they keep the stored form; what the
// program decides per line (ids, line numbers, the groups present, the
// rate) travels in a table of literals joined to them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.UnitOfWork.h"
#include "process/journals/KVX.JournalNumbers.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::addons {

namespace {

using process::journals::TJournalStatus;

// Reference text for the statements of the three passes that work journal by journal; the
// set-based pass uses the one below.
constexpr char kReference[] = "Taddon_halvorin_processFiles Export Journals";
constexpr char kScriptReference[] = "Taddon_halvorin_processFiles Export Journals Detail Script";
// Held without an alias: statements that join the table add " s" after it themselves.
constexpr char kStaged[] = "*database*.[gl_journals_import_detail]";
constexpr int kWritten = 10;  // a staged line written to the ledger

// The statuses at which a journal still takes lines.
const std::string kOpenStatuses = "(" + SQLLiteral(TJournalStatus::MasterOnly) + "," +
                                  SQLLiteral(TJournalStatus::LinesWritten) + "," + SQLLiteral(TJournalStatus::Entered) +
                                  ")";

// Why a period's texts (as the staged lines and masters keep them) are
// refused: no year 1-9999 or no month 1-12; "" when they read.
std::string PeriodRefusal(const std::string& year, const std::string& month) {
  // Only the range is checked here. The callers go on with the texts as given, so a month "03"
  // stays "03" in the conditions and in a new master, while "13" or "" is refused before a staged
  // line is read.
  const std::optional<int> y = ParseWholeNumber<int>(year), m = ParseWholeNumber<int>(month);
  if (!y || *y < 1 || *y > 9999) return "Error: el año '" + year + "' no es un número entero entre 1 y 9999";
  if (!m || *m < 1 || *m > 12) return "Error: el mes '" + month + "' no es un número entero entre 1 y 12";
  return "";
}

// The pending staged lines of a company's period, with a further condition.
std::string Pending(const std::string& company, const std::string& year, const std::string& month,
                    const std::string& more) {
  // The status test leaves out lines already at 10, so a second run does not copy them again.
  // `more` is spliced in as SQL, so its values must already be literals; "1=1" adds no condition.
  return "[Company]=" + SQLLiteral(company) + " AND [Anio]=" + SQLLiteral(year) + " AND [Mes]=" + SQLLiteral(month) +
         " AND [Status]<" + SQLLiteral(kWritten) + " AND " + more;
}

// "(SELECT v AS [a], w AS [b] UNION ALL SELECT x, y ...)": rows of literals
// as a table to join.
std::string LiteralTable(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows) {
  // Only the first SELECT names the columns, as a UNION takes its names from there. Each row needs
  // at least as many cells as there are names, in the same order, and the cells must already be
  // SQL literals. No rows would give "()", which cannot be joined, so callers come here with at
  // least one.
  std::string out = "(";
  for (size_t r = 0; r < rows.size(); ++r) {
    out += r == 0 ? "SELECT " : " UNION ALL SELECT ";
    for (size_t c = 0; c < names.size(); ++c) {
      if (c) out += ",";
      out += rows[r][c];
      if (r == 0) out += " AS [" + names[c] + "]";
    }
  }
  return out + ")";
}

// An empty list would give "()", which is no valid IN list; the callers pass the ids of at least
// one staged line.
std::string InList(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ",") + SQLLiteral(id);
  return "(" + out + ")";
}

// Decides whether a line carries a foreign invoice, check, transfer or other payment: a key left
// empty by TrimControls counts as absent, and its group is not written.
bool Filled(const std::string& text) { return !TrimControls(text).empty(); }

// The journal's master: found by company, type, year, month and number
// while it takes lines, or made (with its batch) at `made`. A journal
// already taken by the checks is refused.
std::string JoinMaster(TKVXUserSession& s, const process::TStatements& db, const std::string& company,
                       const std::string& year, const std::string& month, const std::string& number,
                       const std::string& firstLine, TJournalStatus made) {
  // "0012" finds or makes master number 12; "0", "A12" or a number beyond int32_t is refused,
  // which undoes this journal's unit of work.
  const std::optional<int32_t> value = ParseWholeNumber<int32_t>(TrimControls(number));
  if (!value || *value < 1)
    throw process::ERefusal("el número de póliza '" + number + "' no es un número entero mayor que 0");
  dac::TUniQuery head;
  // The journal's type is read from its first staged line alone, the one with the lowest Id among
  // the pending lines, and it is part of the key by which the master is found.
  db.Select(head, "SELECT [Tipo_poliza] FROM " + std::string(kStaged) + " WHERE [Id]=" + SQLLiteral(firstLine));
  const std::string type = process::fields::Text(head, "Tipo_poliza");

  dac::TUniQuery master;
  // FOR UPDATE holds the master's row until the unit of work ends, so its status cannot move on
  // between this test and the writing of the lines. Both callers therefore run this inside
  // InJournalUnit.
  db.Select(master, "SELECT [Id], [Status] FROM *database*.[gl_journals_master] WHERE [Company]=" +
                        SQLLiteral(company) + " AND [Type_Doc]=" + SQLLiteral(type) +
                        " AND [Year]=" + SQLLiteral(year) + " AND [Month]=" + SQLLiteral(month) +
                        " AND [Number]=" + SQLLiteral(int64_t{*value}) + " ORDER BY [Id] LIMIT 1 FOR UPDATE");
  if (!master.IsEmpty()) {
    // A master that is found keeps its status; `made` applies only to a new one. Past the three
    // open statuses the checks already have the journal, and further lines would change what they
    // work on.
    const int64_t status = process::fields::Whole(master, "Status");
    if (status != static_cast<int64_t>(TJournalStatus::MasterOnly) &&
        status != static_cast<int64_t>(TJournalStatus::LinesWritten) &&
        status != static_cast<int64_t>(TJournalStatus::Entered))
      throw process::ERefusal("la póliza " + type + " " + number + " de " + year + "/" + month + " (" +
                              process::fields::Text(master, "Id") + ") está en estado " + std::to_string(status) +
                              " y ya no admite líneas");
    return process::fields::Text(master, "Id");
  }

  // Masters of one company, period and type share a batch: year "2024", month "03" and type "D"
  // give "202403-D". It is opened before the master that names it.
  const std::string batch = year + month + "-" + type;
  process::journals::OpenJournalBatch(db, "*database*.[gl_batches]", company, batch,
                                      {month, year, "", process::journals::kNewBatchStatus, {}});
  // Taken once, so the master's reference text and its edit date and time show the same moment.
  const TDateTime now = process::LedgerNow(s);
  const std::string id = s.NewId10();
  // Date and description as the staged line keeps them (a Null stays Null).
  db.Execute(
      "INSERT INTO *database*.[gl_journals_master] ([Number],[Type_Doc],[Date],[Month],[Year],[Description],"
      "[Ledger],[Reference],[Id_Batch],[Status],[Company],[Id],[Last_Edit_Date],[Last_Edit_Time]) SELECT " +
      SQLLiteral(int64_t{*value}) + "," + SQLLiteral(type) + ",[Fecha_Poliza]," + SQLLiteral(month) + "," +
      SQLLiteral(year) + ",[Concepto_Poliza],'#'," + SQLLiteral(FormatDateTime("yyyy-mm-dd hh:nn:ss", now)) + "," +
      SQLLiteral(batch) + "," + SQLLiteral(made) + "," + SQLLiteral(company) + "," + SQLLiteral(id) + "," +
      SQLDateTimeLiteral(now) + "," + SQLDateTimeLiteral(now) + " FROM " + kStaged +
      " WHERE [Id]=" + SQLLiteral(firstLine));
  return id;
}

// The staged lines of `condition` written as lines of journal `journal`
// (numbered after its last line; new ids, or the staged ones), with their
// CFDI documents, one printed- and foreign-invoice document, one payment row
// with every group present, and marked written. Answers how many lines.
int WriteJournalLines(TKVXUserSession& s, const process::TStatements& db, const std::string& company,
                      const std::string& journal, const std::string& condition, bool newIds) {
  // The rows are locked and read once; the later statements reach them by the ids gathered here
  // and do not evaluate the condition again. A line staged in the meantime is thus neither copied
  // nor marked by mistake. The order by Id also fixes the line numbers.
  dac::TUniQuery staged;
  db.Select(staged,
            "SELECT [Id],[NumFactExt],[CFD_CBB_NumFol],[Num_Chq],[BancoOriNal_Transfer],[MetPagoPol_Otro],"
            "[xx_ExchangeGL] FROM " +
                std::string(kStaged) + " WHERE " + condition + " ORDER BY [Id] FOR UPDATE");
  // Leaves before the literal tables and id lists are built, as neither can be written for zero
  // rows.
  if (staged.IsEmpty()) return 0;
  dac::TUniQuery last;
  // Numbering goes on from here: with a last line of 12 the first new one is 13, and a journal
  // without lines starts at 1.
  db.Select(last, "SELECT COALESCE(MAX([Line]),0) AS [Last] FROM *database*.[gl_journals_detail] WHERE [Id_Journal]=" +
                      SQLLiteral(journal));
  int64_t line = process::fields::Whole(last, "Last");

  // `ids` and `lineIds` run in parallel: the same position holds a staged line's id and the id of
  // its ledger line. The CFDI documents below find their new owner through that.
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> map;
  std::vector<std::string> lineIds;
  // Remember whether at least one line needs a document or payment row, so that the two wide
  // inserts are skipped when none does.
  bool documents = false, payments = false;
  for (staged.First(); !staged.Eof(); staged.Next()) {
    const std::string id = process::fields::Text(staged, "Id");
    const std::string rateText(TrimControls(process::fields::Text(staged, "xx_ExchangeGL")));
    // An empty rate is taken as a default Currency and accepted; a text that cannot be read as a
    // number refuses the whole journal, not just this line.
    const std::optional<Currency> rate =
        rateText.empty() ? Currency() : Currency::Parse(rateText, RoundingMode::HalfEven);
    if (!rate)
      throw process::ERefusal("la línea " + id + " tiene el tipo de cambio '" + rateText + "', que no es un número");
    // A printed invoice counts only with a whole folio above 0: "0", an empty text or "A7" leaves
    // the group out without refusing the line.
    const std::optional<int32_t> folio =
        ParseWholeNumber<int32_t>(TrimControls(process::fields::Text(staged, "CFD_CBB_NumFol")));
    const bool printed = folio && *folio > 0;
    const bool foreign = Filled(process::fields::Text(staged, "NumFactExt"));
    const bool check = Filled(process::fields::Text(staged, "Num_Chq"));
    const bool transfer = Filled(process::fields::Text(staged, "BancoOriNal_Transfer"));
    const bool other = Filled(process::fields::Text(staged, "MetPagoPol_Otro"));
    // With new ids the ledger line is independent of the staged one; otherwise both share one id,
    // so a staged line can be found in the ledger by it.
    const std::string lineId = newIds ? s.NewId10() : id;
    // One id serves both the printed and the foreign invoice, since they share a row. An empty id
    // means that no row is wanted, and the insert filters on that; the payment id works the same
    // way.
    const std::string documentId = printed || foreign ? s.NewId10() : std::string();
    const std::string paymentId = check || transfer || other ? s.NewId10() : std::string();
    documents = documents || !documentId.empty();
    payments = payments || !paymentId.empty();
    ids.push_back(id);
    lineIds.push_back(lineId);
    // The cells must stand in the order of the names given to LiteralTable below; a cell moved
    // here alone would feed another column without an error. A line paid by check only gets Chq 1,
    // Trf 0, Oth 0 and a filled Pid.
    map.push_back({SQLLiteral(id), SQLLiteral(lineId), SQLLiteral(++line), SQLLiteral(*rate),
                   SQLLiteral(int64_t{printed ? 1 : 0}), SQLLiteral(int64_t{printed ? *folio : 0}),
                   SQLLiteral(int64_t{foreign ? 1 : 0}), SQLLiteral(documentId), SQLLiteral(int64_t{check ? 1 : 0}),
                   SQLLiteral(int64_t{transfer ? 1 : 0}), SQLLiteral(int64_t{other ? 1 : 0}), SQLLiteral(paymentId)});
  }
  const std::string lines =
      LiteralTable({"Sid", "Lid", "Ln", "Rate", "Cbb", "Fol", "Frn", "Fid", "Chq", "Trf", "Oth", "Pid"}, map);
  // The join narrows the staged table to the lines in the map and adds what was decided for each,
  // so the inserts that use it see the same set of lines.
  const std::string from = std::string(" FROM ") + kStaged + " s JOIN " + lines + " m ON m.[Sid]=s.[Id]";
  const TDateTime now = process::LedgerNow(s);
  const std::string c = SQLLiteral(company);

  // Null staged values become '' or 0 here, and a missing date becomes 1899-12-30, day zero of
  // TDateTime. The source amount loses its sign: -150.25 is stored as 150.25, while debit and
  // credit are copied as they are. The line ids written here are the ones the document and payment
  // rows refer to.
  db.Execute(
      "INSERT INTO *database*.[gl_journals_detail] ([Line],[Account],[Description],[Debit],[Credit],[Auxiliary1],"
      "[Auxiliary2],[Auxiliary3],[Project],[Contact],[Item],[Business_Unit],[Date],[Month],[Year],[Status],"
      "[SAT_Cfdi_UUID],[SAT_Cfdi_Amount],[SAT_Cfdi_TaxId],[Source_Amount_USD],[Source_Currency_Id],"
      "[Source_Currency_Exchange_USD_To_Local],[Detail_User_Field1],[Company],[Id],[Last_Edit_Date],"
      "[Last_Edit_Time],[Id_Journal]) SELECT m.[Ln],COALESCE(s.[NumCta],''),COALESCE(s.[Concepto_transaccion],''),"
      "COALESCE(s.[Debe],0),COALESCE(s.[Haber],0),'#','#','#','#',"
      // The customer code wins over the vendor code; neither leaves it Null.
      "CASE WHEN TRIM(COALESCE(s.[xx_customer],''))<>'' THEN s.[xx_customer] "
      "WHEN TRIM(COALESCE(s.[xx_vendor],''))<>'' THEN s.[xx_vendor] END,'#','#',"
      "COALESCE(s.[Fecha_Poliza],'1899-12-30'),COALESCE(s.[Mes],''),COALESCE(s.[Anio],''),0,"
      "COALESCE(s.[UUID_CFDI],''),COALESCE(s.[MontoTotal_CFDI],0),COALESCE(s.[RFC_CFDI],''),"
      "ABS(COALESCE(s.[xx_amountLCurr2],0)),COALESCE(s.[xx_Curr],''),m.[Rate],COALESCE(s.[xx_TransactionCode],'')," +
      c + ",m.[Lid]," + SQLDateTimeLiteral(now) + "," + SQLDateTimeLiteral(now) + "," + SQLLiteral(journal) + from +
      " ORDER BY m.[Ln]");

  // The staged CFDI documents of the lines, each a row of its own.
  std::vector<std::vector<std::string>> cfdi;
  {
    // Fetched in one query for all the lines and then matched to their owners in memory, rather
    // than with a query per line. A line may own several documents or none.
    dac::TUniQuery docs;
    db.Select(docs,
              "SELECT [Id],[Id_import_detail] FROM *database*.[gl_journals_import_detail_documents] WHERE "
              "[Id_import_detail] IN " +
                  InList(ids) + " ORDER BY [Id_import_detail],[Id]");
    for (docs.First(); !docs.Eof(); docs.Next()) {
      const std::string owner = process::fields::Text(docs, "Id_import_detail");
      for (size_t n = 0; n < ids.size(); ++n)
        if (ids[n] == owner) {
          // The staged document's id, a new id for the copy and the ledger line it belongs to, in
          // the order of the names Gid, Nid and Lid below. Documents get new ids here even when
          // the lines keep theirs.
          cfdi.push_back(
              {SQLLiteral(process::fields::Text(docs, "Id")), SQLLiteral(s.NewId10()), SQLLiteral(lineIds[n])});
          // Line ids come from distinct staged rows, so no second owner needs to be looked for.
          break;
        }
    }
  }
  // LiteralTable needs at least one row, so journals without CFDI documents skip the statement.
  if (!cfdi.empty())
    db.Execute(
        "INSERT INTO *database*.[gl_journals_detail_documents] ([SAT_Cfdi_UUID],[SAT_Cfdi_Amount],"
        "[SAT_Cfdi_TaxId],[SAT_Cfdi_Currency],[SAT_Cfdi_Exchange],[Id_Detail],[Company],[Id]) SELECT "
        "COALESCE(gd.[UUID_CFDI],''),COALESCE(gd.[MontoTotal_CFDI],0),COALESCE(gd.[RFC_CFDI],''),"
        "COALESCE(gd.[Moneda_CFDI],''),COALESCE(gd.[TipCamb_CFDI],0),dm.[Lid]," +
        c + ",dm.[Nid] FROM *database*.[gl_journals_import_detail_documents] gd JOIN " +
        LiteralTable({"Gid", "Nid", "Lid"}, cfdi) + " dm ON dm.[Gid]=gd.[Id] ORDER BY dm.[Nid]");

  // One row with the printed invoice and the foreign invoice present.
  if (documents)
    db.Execute(
        "INSERT INTO *database*.[gl_journals_detail_documents] ([CFD_CBB_Serie],[CFD_CBB_Number],"
        "[CFD_CBB_Amount],[CFD_CBB_TaxId],[CFD_CBB_Currency],[CFD_CBB_Exchange],[Foreign_Invoice_Number],"
        "[Foreign_TaxId],[Foreign_Amount],[Foreign_Currency],[Foreign_Exchange],[Id_Detail],[Company],[Id]) "
        "SELECT IF(m.[Cbb]=1,COALESCE(s.[CFD_CBB_Serie],''),NULL),IF(m.[Cbb]=1,m.[Fol],NULL),"
        "IF(m.[Cbb]=1,COALESCE(s.[CFD_CBB_MontoTotal],0),NULL),IF(m.[Cbb]=1,COALESCE(s.[CFD_CBB_RFC],''),NULL),"
        "IF(m.[Cbb]=1,COALESCE(s.[CFD_CBB_Moneda],''),NULL),IF(m.[Cbb]=1,COALESCE(s.[CFD_CBB_TipCamb],0),NULL),"
        "IF(m.[Frn]=1,s.[NumFactExt],NULL),IF(m.[Frn]=1,COALESCE(s.[TaxId_Ext],''),NULL),"
        "IF(m.[Frn]=1,COALESCE(s.[MontoTotal_Ext],0),NULL),IF(m.[Frn]=1,COALESCE(s.[Moneda_Ext],''),NULL),"
        "IF(m.[Frn]=1,COALESCE(s.[TipCamb_Ext],0),NULL),m.[Lid]," +
        c + ",m.[Fid]" + from + " WHERE m.[Fid]<>'' ORDER BY m.[Ln]");

  // One payment row per line, with each group whose key is filled.
  if (payments)
    db.Execute(
        "INSERT INTO *database*.[gl_journals_detail_payments] ([Check_Number],[Check_National_Bank_Issuer],"
        "[Check_Foreign_Bank_Issuer],[Check_Origin_Account],[Check_Date],[Check_Beneficiary],[Check_TaxId],"
        "[Check_Amount],[Check_Currency],[Check_Exchange],[Transfer_Origin_Account],"
        "[Transfer_National_Bank_Issuer],[Transfer_Foreign_Bank_Issuer],[Transfer_Target_Account],"
        "[Transfer_National_Bank_Destination],[Transfer_Foreign_Bank_Destination],[Transfer_Date],"
        "[Transfer_Beneficiary],[Transfer_TaxId],[Transfer_Amount],[Transfer_Currency],[Transfer_Exchange],"
        "[Other_Payment],[Other_Date],[Other_Beneficiary],[Other_TaxId],[Other_Amount],[Other_Currency],"
        "[Other_Exchange],[Id_Detail],[Company],[Id]) SELECT "
        "IF(m.[Chq]=1,s.[Num_Chq],NULL),IF(m.[Chq]=1,COALESCE(s.[BanEmisNal_Chq],''),NULL),"
        "IF(m.[Chq]=1,COALESCE(s.[BanEmisExt_Chq],''),NULL),IF(m.[Chq]=1,COALESCE(s.[CtaOri_Chq],''),NULL),"
        "IF(m.[Chq]=1,COALESCE(s.[Fecha_Chq],'1899-12-30'),NULL),IF(m.[Chq]=1,COALESCE(s.[Benef_Chq],''),NULL),"
        "IF(m.[Chq]=1,COALESCE(s.[RFC_Chq],''),NULL),IF(m.[Chq]=1,COALESCE(s.[Monto_Chq],0),NULL),"
        "IF(m.[Chq]=1,COALESCE(s.[Moneda_Chq],''),NULL),IF(m.[Chq]=1,COALESCE(s.[TipCamb_Chq],0),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[CtaOri_Transfer],''),NULL),IF(m.[Trf]=1,s.[BancoOriNal_Transfer],NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[BancoOriExt_Transfer],''),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[CtaDest_Transfer],''),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[BancoDestNal_Transfer],''),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[BancoDestExt_Transfer],''),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[Fecha_Transfer],'1899-12-30'),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[Benef_Transfer],''),NULL),IF(m.[Trf]=1,COALESCE(s.[RFC_Transfer],''),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[Monto_Transfer],0),NULL),IF(m.[Trf]=1,COALESCE(s.[Moneda_Transfer],''),NULL),"
        "IF(m.[Trf]=1,COALESCE(s.[TipCamb_Transfer],0),NULL),"
        // The other method's date, amount and rate as stored: an empty
        // text is no date or amount.
        "IF(m.[Oth]=1,s.[MetPagoPol_Otro],NULL),IF(m.[Oth]=1,s.[Fecha_Otro],NULL),"
        "IF(m.[Oth]=1,COALESCE(s.[Benef_Otro],''),NULL),IF(m.[Oth]=1,COALESCE(s.[RFC_Otro],''),NULL),"
        "IF(m.[Oth]=1,s.[Monto_Otro],NULL),IF(m.[Oth]=1,COALESCE(s.[Moneda_Otro],''),NULL),"
        "IF(m.[Oth]=1,s.[TipCamb_Otro],NULL),m.[Lid]," +
        c + ",m.[Pid]" + from + " WHERE m.[Pid]<>'' ORDER BY m.[Ln]");

  // Marks by id exactly the lines read above. In the same unit of work as the copies, the mark
  // stands or falls with them: after a rollback the lines are pending again and can be exported
  // anew.
  db.Execute(
      SQLUpdateStatement("gl_journals_import_detail", {{"Status", SQLLiteral(kWritten)}}, "[Id] IN " + InList(ids)));
  // The number of staged lines, not of rows written: a line with two CFDI documents and a payment
  // still counts as one.
  return static_cast<int>(ids.size());
}

// One journal's work in a unit of work of its own: "OK", or the failure
// with the journal's work undone ("Error: " and a refusal's own text, or the
// class and message of any other failure).
template <class F>
std::string InJournalUnit(TKVXUserSession& s, F&& work) {
  // Each call has its own unit, so a failure undoes one journal and leaves those committed before
  // it in place.
  process::TUnitOfWork unit(s, "halvorin_journal");
  // Starts as true and is cleared only after Commit has returned, so a refusal, another exception
  // or a failing Commit all lead to the rollback below.
  bool failed = true;
  std::string answer = process::GuardRow([&] {
    // Refusals are caught inside GuardRow so that their own text is the answer; other exceptions
    // pass on to GuardRow, which turns them into one.
    try {
      work();
    } catch (const process::ERefusal& e) {
      return "Error: " + std::string(e.what());
    }
    unit.Commit();
    failed = false;
    return std::string("OK");
  });
  if (failed) unit.Rollback();
  return answer;
}

}  // namespace

// Here `vid` is the staged journal number, not an id. Master and lines are written in one unit of
// work, so a refused rate or a closed master leaves nothing of the journal behind. The answer is
// "OK" or an error text, and the lines written are added to vCountJournalDetail.
std::string Taddon_halvorin_processFiles::Export_Journals(const std::string& vid, const std::string& company,
                                                          const std::string& year, const std::string& month) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  if (std::string refused = PeriodRefusal(year, month); !refused.empty()) return refused;
  return InJournalUnit(s, [&] {
    // Used twice, to find the first line and to write the lines, so that the master's type and the
    // lines come from the same selection.
    const std::string condition = Pending(company, year, month, "[NumUnidenPol]=" + SQLLiteral(vid));
    const std::vector<std::string> first =
        db.SelectIds("SELECT [Id] FROM " + std::string(kStaged) + " WHERE " + condition + " ORDER BY [Id] LIMIT 1");
    // Nothing pending is no failure: no master is made, and the answer is "OK".
    if (first.empty()) return;
    // A new master starts as Entered, since its lines follow in the same unit and it need not wait
    // for another pass.
    const std::string journal = JoinMaster(s, db, company, year, month, vid, first[0], TJournalStatus::Entered);
    vCountJournalDetail += WriteJournalLines(s, db, company, journal, condition, true);
  });
}

// First of two steps: makes or finds the masters of a request's company and period and stamps
// their ids on the staged lines. Export_Journal_Detail or Export_Journal_Detail_Script then picks
// the lines up by that stamp. The lines themselves are not copied here and stay pending.
std::string Taddon_halvorin_processFiles::Export_Journal_Master(const std::string& vid, const std::string&) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  const std::optional<process::TRequest> request = process::TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  const std::string company = request->Company(), year = request->Text(1), month = request->Text(2);
  if (std::string refused = PeriodRefusal(year, month); !refused.empty()) return refused;

  dac::TUniQuery journals;
  // One row per journal number. The lowest Id stands for the journal: JoinMaster takes the type
  // from that line and, for a new master, the date and description as well.
  db.Select(journals, "SELECT [NumUnidenPol], MIN([Id]) AS [First] FROM " + std::string(kStaged) + " WHERE " +
                          Pending(company, year, month, "1=1") + " GROUP BY [NumUnidenPol] ORDER BY [NumUnidenPol]");
  std::string failures;
  // Starts from zero for each run that gets this far, whereas vCountJournalDetail is only ever
  // added to in these methods.
  vCountJournalMasters = 0;
  for (journals.First(); !journals.Eof(); journals.Next()) {
    const std::string number = process::fields::Text(journals, "NumUnidenPol");
    const std::string first = process::fields::Text(journals, "First");
    // Master and stamp are committed together per journal. When the second of three journals is
    // refused, the first and third still get theirs.
    const std::string answer = InJournalUnit(s, [&] {
      // MasterOnly marks a master whose lines are still to come; the detail passes move it on from
      // there.
      const std::string journal = JoinMaster(s, db, company, year, month, number, first, TJournalStatus::MasterOnly);
      // The journal's pending lines of the period, also those staged after
      // its master was made.
      db.Execute(SQLUpdateStatement("gl_journals_import_detail", {{"Id_Journal", SQLLiteral(journal)}},
                                    Pending(company, year, month, "[NumUnidenPol]=" + SQLLiteral(number))));
    });
    // Failures are collected and do not end the loop: two of them read "Error: ...|Error: ...",
    // and the masters that succeeded are counted all the same.
    if (kvx::IsExactlyOk(answer))
      ++vCountJournalMasters;
    else
      failures += (failures.empty() ? "" : "|") + answer;
  }
  return failures.empty() ? "OK" : failures;
}

// Writes the stamped lines of one master, whose id is `vid`. Export_Journal_Master must have run
// before, because lines without the stamp are not selected.
std::string Taddon_halvorin_processFiles::Export_Journal_Detail(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  return InJournalUnit(s, [&] {
    dac::TUniQuery master;
    // Locks the master while its lines are numbered and written, so its status holds until the
    // unit of work ends.
    db.Select(master,
              "SELECT [Id], [Status], [Company], [Year], [Month], [Number] FROM "
              "*database*.[gl_journals_master] WHERE [Id]=" +
                  SQLLiteral(vid) + " FOR UPDATE");
    if (master.IsEmpty()) throw process::ELookupFailed("la póliza " + vid + " no existe");
    // Tested again although JoinMaster did so when the lines were stamped: the two passes are
    // separate units of work, and the checks may have taken the journal in between.
    const int64_t status = process::fields::Whole(master, "Status");
    if (status != static_cast<int64_t>(TJournalStatus::MasterOnly) &&
        status != static_cast<int64_t>(TJournalStatus::LinesWritten) &&
        status != static_cast<int64_t>(TJournalStatus::Entered))
      throw process::ERefusal("la póliza " + process::fields::Text(master, "Number") + " (" + vid +
                              ") está en estado " + std::to_string(status) + " y ya no admite líneas");
    // Company and period come from the master itself, so a line that bears its id but belongs to
    // another period is not copied.
    const std::string company = process::fields::Text(master, "Company");
    const std::string year = process::fields::Text(master, "Year"), month = process::fields::Text(master, "Month");
    // The final false keeps the staged ids for the ledger lines, as the set-based pass does too.
    vCountJournalDetail +=
        WriteJournalLines(s, db, company, vid, Pending(company, year, month, "[Id_Journal]=" + SQLLiteral(vid)), false);
    // Only a waiting master moves on, to LinesWritten. One already at LinesWritten or Entered
    // keeps its status, so adding lines never sets a journal back.
    if (status == static_cast<int64_t>(TJournalStatus::MasterOnly))
      db.Execute(SQLUpdateStatement("gl_journals_master", {{"Status", SQLLiteral(TJournalStatus::LinesWritten)}},
                                    "[Id]=" + SQLLiteral(vid)));
  });
}

// Does for a whole period in a few statements what Export_Journal_Detail does for one master. The
// ids of the ledger rows are taken from the staged rows, so nothing has to be read into the
// program first. Values are copied without the defaults WriteJournalLines fills in: a Null debit
// stays Null.
std::string Taddon_halvorin_processFiles::Export_Journal_Detail_Script(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kScriptReference, process::TAnswerForm::Plain);
  const std::optional<process::TRequest> request = process::TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  const std::string year = request->Text(1), month = request->Text(2);
  if (const std::string refused = PeriodRefusal(year, month); !refused.empty()) {
    // The request is finished with the refusal too, so the outcome stands on the request as well
    // as in the answer.
    request->Finish(db, refused);
    return refused;
  }
  const std::string c = SQLLiteral(request->Company()), y = SQLLiteral(year), m = SQLLiteral(month);
  // The company's pending lines of the period whose stamped journal is of
  // that company and period and still takes lines.
  const std::string journals = std::string(kStaged) + " s JOIN *database*.[gl_journals_master] j ON " +
                               "j.[Id]=s.[Id_Journal] AND j.[Company]=" + c + " AND j.[Year]=" + y +
                               " AND j.[Month]=" + m + " AND j.[Status] IN " + kOpenStatuses;
  // Kept apart from the join because the UPDATE at the end needs its SET between the two, while
  // the inserts use them in one piece.
  const std::string pending = " WHERE s.[Company]=" + c + " AND s.[Anio]=" + y + " AND s.[Mes]=" + m +
                              " AND s.[Status]<" + SQLLiteral(kWritten);
  // Shared by the inserts, which must see the same lines. It asks for a status below 10, so the
  // lines may be marked written only after the last insert; marked sooner, they would drop out of
  // the document and payment rows.
  const std::string lines = " FROM " + journals + pending;
  // One time for the whole run, so the lines copied together carry the same edit date and time.
  const std::string now = SQLDateTimeLiteral(process::LedgerNow(s));

  // Lines numbered after each journal's last line.
  db.Execute(
      "INSERT INTO *database*.[gl_journals_detail] ([Line],[Account],[Description],[Debit],[Credit],[Auxiliary1],"
      "[Auxiliary2],[Auxiliary3],[Project],[Contact],[Item],[Business_Unit],[Date],[Month],[Year],[Status],"
      "[SAT_Cfdi_UUID],[SAT_Cfdi_Amount],[SAT_Cfdi_TaxId],[Source_Amount_USD],[Source_Currency_Id],"
      "[Source_Currency_Exchange_USD_To_Local],[Detail_User_Field1],[Company],[Id],[Last_Edit_Date],"
      "[Last_Edit_Time],[Id_Journal]) SELECT (SELECT COALESCE(MAX(d.[Line]),0) FROM *database*.[gl_journals_detail] d "
      "WHERE d.[Id_Journal]=s.[Id_Journal])+ROW_NUMBER() OVER (PARTITION BY s.[Id_Journal] ORDER BY s.[Id]),"
      "s.[NumCta],s.[Concepto_Transaccion],s.[Debe],s.[Haber],'#','#','#','#',"
      // The vendor code wins over the customer code here.
      "IF(COALESCE(s.[xx_vendor],'')<>'',s.[xx_vendor],s.[xx_customer]),'#','#',s.[Fecha_Poliza],s.[Mes],s.[Anio],0,"
      "s.[UUID_CFDI],s.[MontoTotal_CFDI],s.[RFC_CFDI],s.[xx_amountLCurr2],s.[xx_Curr],"
      "NULLIF(TRIM(s.[xx_ExchangeGL]),''),s.[xx_TransactionCode]," +
      c + ",s.[Id]," + now + "," + now + ",s.[Id_Journal]" + lines);
  // The owner id can be copied unchanged because the ledger lines above were given the staged
  // lines' ids.
  db.Execute(
      "INSERT INTO *database*.[gl_journals_detail_documents] ([SAT_Cfdi_UUID],[SAT_Cfdi_Amount],"
      "[SAT_Cfdi_TaxId],[SAT_Cfdi_Currency],[SAT_Cfdi_Exchange],[Id_Detail],[Company],[Id]) SELECT "
      "gd.[UUID_CFDI],gd.[MontoTotal_CFDI],gd.[RFC_CFDI],gd.[Moneda_CFDI],gd.[TipCamb_CFDI],gd.[Id_import_detail]," +
      c +
      ",gd.[Id] FROM *database*.[gl_journals_import_detail_documents] gd WHERE gd.[Id_import_detail] IN "
      "(SELECT s.[Id]" +
      lines + ")");
  // At most one such row per line, so the line's id can serve as the row's id too. A Null invoice
  // number is left out like an empty one, since a comparison with Null is not true.
  db.Execute(
      "INSERT INTO *database*.[gl_journals_detail_documents] ([Foreign_Invoice_Number],[Foreign_TaxId],"
      "[Foreign_Amount],[Foreign_Currency],[Foreign_Exchange],[Id_Detail],[Company],[Id]) SELECT "
      "s.[NumFactExt],s.[TaxId_Ext],s.[MontoTotal_Ext],s.[Moneda_Ext],s.[TipCamb_Ext],s.[Id]," +
      c + ",s.[Id]" + lines + " AND s.[NumFactExt]<>''");
  // One payment row per line, with each kind it carries.
  db.Execute(
      "INSERT INTO *database*.[gl_journals_detail_payments] ([Check_Number],[Check_National_Bank_Issuer],"
      "[Check_Foreign_Bank_Issuer],[Check_Origin_Account],[Check_Date],[Check_Beneficiary],[Check_TaxId],"
      "[Check_Amount],[Check_Currency],[Check_Exchange],[Transfer_Origin_Account],"
      "[Transfer_National_Bank_Issuer],[Transfer_Foreign_Bank_Issuer],[Transfer_Target_Account],"
      "[Transfer_National_Bank_Destination],[Transfer_Foreign_Bank_Destination],[Transfer_Date],"
      "[Transfer_Beneficiary],[Transfer_TaxId],[Transfer_Amount],[Transfer_Currency],[Transfer_Exchange],"
      "[Other_Payment],[Other_Date],[Other_Beneficiary],[Other_TaxId],[Other_Amount],[Other_Currency],"
      "[Other_Exchange],[Id_Detail],[Company],[Id]) SELECT "
      "IF(s.[Num_Chq]<>'',s.[Num_Chq],NULL),IF(s.[Num_Chq]<>'',s.[BanEmisNal_Chq],NULL),"
      "IF(s.[Num_Chq]<>'',s.[BanEmisExt_Chq],NULL),IF(s.[Num_Chq]<>'',s.[CtaOri_Chq],NULL),"
      "IF(s.[Num_Chq]<>'',s.[Fecha_Chq],NULL),IF(s.[Num_Chq]<>'',s.[Benef_Chq],NULL),"
      "IF(s.[Num_Chq]<>'',s.[RFC_Chq],NULL),IF(s.[Num_Chq]<>'',s.[Monto_Chq],NULL),"
      "IF(s.[Num_Chq]<>'',s.[Moneda_Chq],NULL),IF(s.[Num_Chq]<>'',s.[TipCamb_Chq],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[CtaOri_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[BancoOriNal_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[BancoOriExt_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[CtaDest_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[BancoDestNal_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[BancoDestExt_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[Fecha_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[Benef_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[RFC_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[Monto_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[Moneda_Transfer],NULL),"
      "IF(s.[BancoOriNal_Transfer]<>'',s.[TipCamb_Transfer],NULL),"
      "IF(s.[MetPagoPol_Otro]<>'',s.[MetPagoPol_Otro],NULL),IF(s.[MetPagoPol_Otro]<>'',s.[Fecha_Otro],NULL),"
      "IF(s.[MetPagoPol_Otro]<>'',s.[Benef_Otro],NULL),IF(s.[MetPagoPol_Otro]<>'',s.[RFC_Otro],NULL),"
      "IF(s.[MetPagoPol_Otro]<>'',s.[Monto_Otro],NULL),IF(s.[MetPagoPol_Otro]<>'',s.[Moneda_Otro],NULL),"
      "IF(s.[MetPagoPol_Otro]<>'',s.[TipCamb_Otro],NULL),s.[Id]," +
      c + ",s.[Id]" + lines + " AND (s.[Num_Chq]<>'' OR s.[BancoOriNal_Transfer]<>'' OR s.[MetPagoPol_Otro]<>'')");
  // The copied lines marked written (the same selection, by id), and the
  // period's masters that waited for their lines released to the checks.
  db.Execute("UPDATE " + journals + " SET s.[Status]=" + SQLLiteral(kWritten) + pending);
  // Only masters at MasterOnly are moved, and they go straight to Entered, while
  // Export_Journal_Detail sets LinesWritten. It comes after the copying, so a master is not shown
  // as entered before its lines are there.
  db.Execute(SQLUpdateStatement("gl_journals_master", {{"Status", SQLLiteral(TJournalStatus::Entered)}},
                                "[Company]=" + c + " AND [Year]=" + y + " AND [Month]=" + m +
                                    " AND [Status]=" + SQLLiteral(TJournalStatus::MasterOnly)));
  // Last of all, so the request is not reported as done until the statements before it have run.
  request->Finish(db, "OK");
  return "OK";
}

}  // namespace kvx::addons
