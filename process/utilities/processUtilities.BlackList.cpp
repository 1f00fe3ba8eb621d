// The tax authority's taxpayer lists: "UploadBlackListSAT69B" replaces the
// shared Article 69-B list (global database) by the CSV file of the
// request's zip attachment; "MarkBlackListSAT69B" writes each listed
// sender's situation into the company's CFDI; "Fill_BlackList_Table"
// watches every sender of the company's received CFDI; "SAT_BlackList_Table"
// dates the watched senders found in the list of final resolutions.
//
// The shared list is read by every entity's workers: its replacement (the
// delete and the inserts) is one transaction, the command's, so a reader
// sees the old list or the new one, never an empty or partial one; a file
// that does not read, or has no taxpayer, leaves it as it was.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/ZipArchive.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/utilities/KVX.SatList69B.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process::utilities {

namespace {

constexpr std::string_view kRefUpload = "TProcessUtilities UploadBlackListSAT69B";
constexpr std::string_view kRefMark = "TProcessUtilities MarkBlackListSAT69B";
constexpr std::string_view kRefFill = " Fill_BlackList_Table";
constexpr std::string_view kRefDates = " SAT_BlackList_Table";

const std::string kList = "*globaldatabase*.[sat_lista_negra_69b]";
const std::string kWatch = "*database*.[electronic_invoice_blacklist]";

// The global parameter naming the entities that may replace the shared list
// (comma separated; empty: every entity).
constexpr std::string_view kSection = "SAT69B";
constexpr std::string_view kUploadEntities = "UploadEntities";

// Rows of one multi-row INSERT.
constexpr size_t kRowsPerStatement = 1000;

constexpr std::string_view kReceivedTypes = "('ECfdi32EgR','ECfdi32InR','ECfdi33EgR','ECfdi33InR')";

bool MayUpload(const TKVXUserSession& s) {
  const std::string allowed = s.ParametersGlobalReadAsIs(kSection, kUploadEntities, "");
  if (TrimControls(allowed).empty()) return true;
  size_t from = 0;
  while (from <= allowed.size()) {
    const size_t comma = std::min(allowed.find(',', from), allowed.size());
    if (TrimControls(std::string_view(allowed).substr(from, comma - from)) == s.EntityId()) return true;
    from = comma + 1;
  }
  return false;
}

}  // namespace

std::string TProcessUtilities::UploadBlackListSAT69B(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefUpload, TAnswerForm::Plain);
  if (!MayUpload(s))
    return "Error: La entidad " + s.EntityId() + " no puede cargar la lista 69-B (parámetro global [" +
           std::string(kSection) + "] " + std::string(kUploadEntities) + ")";
  const std::string dir = s.KVXServerController ? s.KVXServerController->ConfigDirectory : "";
  const server_ini::SatListLimits limits = server_ini::ReadSatListLimits(server_ini::ServerIniPath(dir));

  dac::TUniQuery a;
  db.Select(a, "SELECT [Id], LENGTH([File]) AS [Bytes] FROM *database*.[attachments] WHERE [Link_Id]=" +
                   SQLLiteral(request.Id()) + " ORDER BY [File_DateTime], [Id] LIMIT 1");
  if (a.IsEmpty() || fields::IsNull(a, "Bytes")) return "Error: Archivo ZIP Inválido";
  if (static_cast<uint64_t>(fields::Whole(a, "Bytes")) > limits.attachment_bytes)
    return "Error: El archivo adjunto pasa de " + std::to_string(limits.attachment_bytes) + " bytes ([" +
           std::string(server_ini::kSectionLimits) + "] " + std::string(server_ini::kSatListMaxAttachmentBytes) + ")";
  dac::TUniQuery f;
  db.Select(f, "SELECT [File] FROM *database*.[attachments] WHERE [Id]=" + SQLLiteral(fields::Text(a, "Id")));
  const TSatList69B list =
      ReadSatList69B(f.FieldByName("File").AsBytes(), {limits.rows, platform::DefaultInflateBudget()});
  f.Close();
  if (!kvx::IsExactlyOk(list.answer) || list.csv_files == 0) return list.answer;
  if (list.entries.empty()) return "Error: El archivo no tiene contribuyentes (desde el renglón 4); la lista no cambió";

  dac::TUniQuery n;
  db.Select(n, "SELECT COUNT(*) AS [Rows] FROM " + kList);
  const int64_t before = fields::Whole(n, "Rows");
  db.Execute("DELETE FROM " + kList);
  const std::string insert = "INSERT INTO " + kList + " ([Id],[RFC],[Nombre],[Situacion_contribuyente]) VALUES ";
  std::string values;
  size_t in_statement = 0;
  for (const TSatList69BEntry& e : list.entries) {
    values += (values.empty() ? "(" : ",(") + SQLLiteral(s.NewId10()) + "," + SQLLiteral(e.rfc) + "," +
              SQLLiteral(e.nombre) + "," + SQLLiteral(e.situacion) + ")";
    if (++in_statement == kRowsPerStatement) {
      db.Execute(insert + values);
      values.clear();
      in_statement = 0;
    }
  }
  if (!values.empty()) db.Execute(insert + values);
  CountChanged("sat_lista_negra_69b", list.entries.size());
  ListChanged("sat_lista_negra_69b", "antes " + std::to_string(before));
  return "OK";
}

std::string TProcessUtilities::MarkBlackListSAT69B(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefMark, TAnswerForm::Plain);
  // Every CFDI of a listed sender, of any type, takes the sender's
  // situation; one statement over the whole list (an RFC listed twice gives
  // one of its situations).
  db.Execute("UPDATE *database*.[electronic_invoice] e JOIN " + kList + " l ON l.[RFC]=e.[Sender_TaxId] SET "
             "e.[Status_SAT_69B]=l.[Situacion_contribuyente] WHERE e.[Company]=" + SQLLiteral(request.Company()));
  return "OK";
}

std::string TProcessUtilities::Fill_BlackList_Table(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefFill, TAnswerForm::Plain);
  const std::string company = SQLLiteral(request.Company());
  const std::vector<std::string> senders = db.SelectIds(
      "SELECT DISTINCT e.[Sender_TaxId] FROM *database*.[electronic_invoice] e WHERE e.[Company]=" + company +
      " AND e.[Type_Code] IN " + std::string(kReceivedTypes) + " AND e.[Sender_TaxId] IS NOT NULL AND "
      "e.[Sender_TaxId]<>'' AND NOT EXISTS (SELECT 1 FROM " + kWatch + " b WHERE b.[Company]=e.[Company] AND "
      "b.[Sender_TaxId]=e.[Sender_TaxId]) ORDER BY e.[Sender_TaxId]");
  TSQLRows rows;
  for (const std::string& rfc : senders) {
    rows.push_back({SQLLiteral(s.NewId10()), SQLLiteral(request.Company()), SQLLiteral(rfc)});
    if (rows.size() == kRowsPerStatement) {
      db.Execute(SQLInsertRowsStatement("electronic_invoice_blacklist", {"Id", "Company", "Sender_TaxId"}, rows));
      rows.clear();
    }
  }
  if (!rows.empty())
    db.Execute(SQLInsertRowsStatement("electronic_invoice_blacklist", {"Id", "Company", "Sender_TaxId"}, rows));
  return "OK";
}

std::string TProcessUtilities::SAT_BlackList_Table(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRefDates, TAnswerForm::Plain);
  // A watched sender not on the list keeps its date.
  db.Execute("UPDATE " + kWatch + " b SET b.[BlackList_date]=(SELECT l.[Fecha_resolucion_definitiva] FROM "
             "*globaldatabase*.[sat_lista_negra] l WHERE l.[rfc]=b.[Sender_TaxId] LIMIT 1) WHERE b.[Company]=" +
             SQLLiteral(request.Company()) + " AND EXISTS (SELECT 1 FROM *globaldatabase*.[sat_lista_negra] l "
             "WHERE l.[rfc]=b.[Sender_TaxId])");
  return "OK";
}

}  // namespace kvx::process::utilities
