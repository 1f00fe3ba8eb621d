// "SAT_CFD22Listado": the tax authority's monthly report of an issuer's CFD
// 2.x documents, a text file of "|" fields stored zipped with the request.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.FileSize.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Main.Rfc.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process::utilities {

namespace {

// Builds one text line per document for an issuer's month and stores the result as an attachment
// of the request. CFD22_SATReporteListado checks the parameters and calls AddLines twice on one
// shared vector: first for documents dated in the month, then for those cancelled in it. AddLines
// formats the fields with Pesos, Effect and PipeField. Either call can refuse, and then nothing is
// stored.
constexpr std::string_view kReference = "TProcessUtilities.CFD22_SATReporteListado";
constexpr std::string_view kTypes = "('ECfdi20In','ECfdi20Eg','ECfdi22In','ECfdi22Eg')";
// The approval data the report keeps of a document's UUID text.
constexpr size_t kApprovalBytes = 20;

// The amount in pesos with two decimals: a document in another currency
// (neither "MXN" nor "MXP", nor none) times its rate.
std::string Pesos(Currency amount, const std::string& currency, int64_t rate_millionths) {
  // The rate is in millionths, so dividing by a million keeps the product in the raw scale of the
  // amount. With a rate of 18.5 (18500000), 100.00 becomes 1850.00. The 128-bit product keeps a
  // large amount from overflowing before the division.
  const std::string c = UpperAZ(currency);
  if (!c.empty() && c != "MXN" && c != "MXP") {
    constexpr int64_t kMillion = 1000000;
    amount = Currency::FromRaw(DivRound(static_cast<__int128>(amount.Raw()) * rate_millionths, kMillion,
                                        RoundingMode::HalfAwayFromZero));
  }
  return amount.Round(2, RoundingMode::HalfAwayFromZero).ToString(2);
}

// The report's "I", "E" or "T" of a document type (the later test wins).
std::string Effect(const std::string& type) {
  std::string effect;
  if (type.find("In") != std::string::npos) effect = "I";
  if (type.find("Eg") != std::string::npos) effect = "E";
  if (type.find("Tr") != std::string::npos) effect = "T";
  return effect;
}

// The lines of the selected documents (state "1" issued, "0" cancelled,
// dated by `date_column`); an error naming a document without a value the
// line needs.
std::string AddLines(const TStatements& db, const std::string& where, const std::string& date_column,
                     const char* state, std::vector<std::string>& lines) {
  dac::TUniQuery q;
  // The alias When lets one loop read either date column. The error text below turns it back into
  // the real column name.
  db.Select(q, "SELECT [Id],[Receptor_TaxId],[Serie],[Number],[UUID],[" + date_column + "] AS [When],"
               "[Total_Amount],[Impuestos_Traslado_IVA],[Currency_Id],[Currency_Exchange],[Type_Code] FROM "
               "*database*.[electronic_invoice] WHERE " + where + " ORDER BY [Serie],[Folio],[Id]");
  for (; !q.Eof(); q.Next()) {
    // Serie is not among the needed values, so a document without one is still listed. Lines added
    // before a refusal stay in the vector, but the caller returns before using them.
    for (const char* needed : {"Receptor_TaxId", "Number", "UUID", "When"})
      if (fields::IsNull(q, needed))
        return "Error: el documento " + fields::Text(q, "Id") + " no tiene " +
               (std::string_view(needed) == "When" ? date_column : std::string(needed));
    const std::string currency = fields::Text(q, "Currency_Id");
    // The document's rate keeps the six decimals its column stores.
    const int64_t rate = fields::Millionths(q, "Currency_Exchange");
    lines.push_back("|" + fields::Text(q, "Receptor_TaxId") + "|" + fields::Text(q, "Serie") + "|" +
                    std::to_string(fields::Whole(q, "Number")) + "|" +
                    Utf8LeftBytes(PipeField(4, fields::Text(q, "UUID")), kApprovalBytes) + "|" +
                    FormatDateTime("dd/mm/yyyy hh:nn:ss", q.FieldByName("When").AsDateTime()) + "|" +
                    Pesos(fields::Amount(q, "Total_Amount"), currency, rate) + "|" +
                    Pesos(fields::Amount(q, "Impuestos_Traslado_IVA"), currency, rate) + "|" + state + "|" +
                    Effect(fields::Text(q, "Type_Code")) + "||||");
  }
  return "OK";
}

}  // namespace

std::string PipeField(int n, std::string_view text) {
  // Counts fields from 1. The last field is not removed from `rest`, so a larger n gives it again:
  // a text without bars comes back whole for n = 4. After a closing bar `rest` is empty, and so is
  // the field: "a|" gives "" for n = 2.
  std::string_view rest = text, field;
  for (int i = 0; i < n; ++i) {
    if (rest.empty()) {
      field = {};
      continue;
    }
    const size_t bar = rest.find('|');
    if (bar == std::string_view::npos) {
      field = rest;
    } else {
      field = rest.substr(0, bar);
      rest.remove_prefix(bar + 1);
    }
  }
  return std::string(field);
}

std::string TProcessUtilities::CFD22_SATReporteListado(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  const std::string rfc = request.Text(1);
  if (!cfdi::IsRfc(rfc)) return "Error: Parameters_1 no es un RFC: '" + rfc + "'";
  const std::optional<int> year = request.Year(2), month = request.Month(3);
  if (!year) return "Error: Parameters_2 no es un año: '" + request.Text(2) + "'";
  if (!month) return "Error: Parameters_3 no es un mes (1 a 12): '" + request.Text(3) + "'";

  const std::string issuer = " AND [Sender_TaxId]=" + SQLLiteral(rfc) + " AND [Type_Code] IN " + std::string(kTypes);
  std::vector<std::string> lines;
  // Status 75 counts here as well as below, so a cancelled document can be reported twice. Issued
  // in March and cancelled in May, it has state "1" in the March report and "0" in the May one;
  // with both dates in one month, that report holds both lines.
  std::string answer = AddLines(db,
                                "MONTH([DateTime])=" + SQLLiteral(*month) + " AND YEAR([DateTime])=" +
                                    SQLLiteral(*year) + issuer + " AND [Status] IN (70,75)",
                                "DateTime", "1", lines);
  if (!kvx::IsExactlyOk(answer)) return answer;
  answer = AddLines(db,
                    "MONTH([Cancel_DateTime])=" + SQLLiteral(*month) + " AND YEAR([Cancel_DateTime])=" +
                        SQLLiteral(*year) + issuer + " AND [Status]=75",
                    "Cancel_DateTime", "0", lines);
  if (!kvx::IsExactlyOk(answer)) return answer;

  // The month has no leading zero: March 2013 ends the name in "32013.txt".
  const std::string name = SanitizeFileName("1" + rfc + std::to_string(*month) + std::to_string(*year) + ".txt");
  // The new id in the folder name keeps two runs of the same report from sharing a file.
  const std::string work = IncludeTrailingPathDelimiter(
      SafeJoinPath(platform::PrivateWorkFolder(), SanitizeFileName("cfd22-" + s.NewId10())));
  // Declared before the folder is made, so that an exception in any later step still meets the
  // cleanup.
  const platform::TRemovedPaths removed({work});  // when the report is done, whatever happened
  std::filesystem::create_directories(work);
  const std::string file = SafeJoinPath(work, name);
  // The same converted bytes go to the file and into the attachment. The file serves to measure
  // the size, so it has to be written before FileSizeKB is called. A month without documents is
  // not refused and also stores its attachment.
  const std::string text = Utf8ToAnsi(LinesCrLf(lines));
  platform::WriteWholeFile(file, text);
  TKVXAttachmentFile attachment;
  attachment.LinkId = request.Id();
  attachment.Company = request.Company();
  attachment.FileName = name;
  attachment.Content = text;
  attachment.FileSize = FileSizeKB(file);
  StoreAttachment(s, attachment);
  return "OK";
}

}  // namespace kvx::process::utilities
