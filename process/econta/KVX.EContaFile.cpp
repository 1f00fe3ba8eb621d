#include "process/econta/KVX.EContaFile.h"

#include <filesystem>
#include <system_error>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"

namespace kvx::process::econta {

namespace {

// The declaration the tax authority's files carry, written exactly so (one
// blank before the closing question mark).
constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" ?>)";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The stored archive's Deflate level: zlib's own default, about 2% larger
// than the smallest (9) on these files in a third of the time.
constexpr int kDeflateLevel = 6;

// Removes the working file whatever the outcome.
struct TRemoveFile {
  std::string path;
  ~TRemoveFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

}  // namespace

TEContaPeriod NormalisedPeriod(const TRequest& request) {
  TEContaPeriod period;
  period.year = request.Year(0).value_or(0);
  period.month = request.Text(1);
  if (period.month.size() == 1) period.month = "0" + period.month;
  return period;
}

std::optional<int> StatementMonth(const TEContaPeriod& period) {
  const std::optional<int> month = ParseWholeNumber<int>(period.month);
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  return month;
}

std::string PeriodRefusal(const TRequest& request, const TEContaPeriod& period, bool year_may_be_0) {
  if (period.year == 0 && !year_may_be_0)
    return "Error: El a\xC3\xB1o de la solicitud no es un n\xC3\xBAmero: \"" + request.Text(0) + "\"";
  if (!StatementMonth(period))
    return "Error: El mes de la solicitud no es un n\xC3\xBAmero del 1 al 12: \"" + request.Text(1) + "\"";
  return {};
}

std::string MonthCondition(std::string_view column, const TEContaPeriod& period) {
  const int month = StatementMonth(period).value();
  const std::string one_digit = std::to_string(month);
  const std::string two_digits = (month < 10 ? "0" : "") + one_digit;
  return std::string(column) + " IN (" + SQLLiteral(one_digit) + "," + SQLLiteral(two_digits) + ")";
}

std::string CompanyTaxId(const TStatements& db, std::string_view company) {
  dac::TUniQuery q;
  db.Select(q, "SELECT [Tax_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  return q.IsEmpty() ? std::string() : fields::Text(q, "Tax_Id");
}

std::string BaseName(std::string_view tax_id, const TEContaPeriod& period, std::string_view suffix) {
  return std::string(tax_id) + std::to_string(period.year) + period.month + std::string(suffix);
}

bool IsErrorText(std::string_view root_text) { return UpperAZ(root_text).find("*ERROR*") != std::string::npos; }

std::string WithPrefix(std::string root_text, const TEContaFileKind& kind) {
  const std::string p(kind.prefix);
  root_text = ReplaceAll(root_text, "xmlns=", "xmlns:" + p + "=");
  root_text = ReplaceAll(root_text, "<" + std::string(kind.root), "<" + p + ":" + std::string(kind.root));
  root_text = ReplaceAll(root_text, "</" + std::string(kind.root) + ">", "</" + p + ":" + std::string(kind.root) + ">");
  for (std::string_view element : kind.elements)
    root_text = ReplaceAll(root_text, "<" + std::string(element), "<" + p + ":" + std::string(element));
  for (std::string_view parent : kind.parents)
    root_text = ReplaceAll(root_text, "</" + std::string(parent) + ">", "</" + p + ":" + std::string(parent) + ">");
  return root_text;
}

std::string FileBytes(std::string_view prefixed_text, bool declaration) {
  std::string bytes(kBom);
  std::string text(declaration ? kDeclaration : std::string_view());
  text += prefixed_text;
  bytes += NormalizeCrLf(text);
  return bytes;
}

TEContaFile StoreEContaFile(TKVXUserSession& session, const TRequest& request, const TEContaFileKind& kind,
                            const std::string& base_name, const std::string& root_text, long long packet_bytes) {
  TEContaFile file;
  file.error_file = kind.marks && IsErrorText(root_text);
  const std::string temp = session.KVXServerController ? session.KVXServerController->TempDirectory : std::string();
  std::filesystem::create_directories(temp.empty() ? std::string(".") : temp);
  // A new name on every run: two runs of one request never share a file.
  const TRemoveFile work{JoinPath(
      temp, SanitizeFileName(session.EntityId() + session.NewId10() + (file.error_file ? ".txt" : ".xml")))};
  platform::WriteWholeFile(work.path,
                           FileBytes(kind.prefix.empty() ? root_text : WithPrefix(root_text, kind), kind.declaration));
  std::optional<std::string> written = platform::ReadWholeFile(work.path);
  if (!written) throw EKVXError("the file " + work.path + " was not written");
  file.bytes = std::move(*written);

  // The entry is named with ".xml" also for an error file; the attachment's
  // File_Name keeps the base name without extension. The name carries the
  // request's month and the stored tax id: a folder or ".." in them must not
  // reach whoever unpacks the archive.
  const std::string name = SanitizeFileName(base_name);
  platform::TMemoryStream source(file.bytes), archive;
  ZipStreamAsEntry(source, name + ".xml", archive, kDeflateLevel);
  // The archive goes into its row as a hexadecimal literal, two characters a
  // byte: a statement the server would refuse on every run is not sent.
  const auto archive_bytes = static_cast<long long>(archive.Bytes().size());
  if (std::string refusal = PacketRefusal("el archivo comprimido", archive_bytes, 2 * archive_bytes, packet_bytes);
      !refusal.empty())
    throw EKVXError(refusal + "; no se guard\xC3\xB3");
  TKVXAttachmentFile attachment;
  attachment.LinkId = request.Id();
  attachment.Company = request.Company();
  attachment.FileName = name;
  attachment.Content = archive.Bytes();
  attachment.Zipped = false;
  attachment.Description = file.error_file ? std::string(kErrorFileDescription) : std::string();
  StoreAttachment(session, attachment);
  if (!kind.delivered) file.bytes.clear();
  return file;
}

void FinishEContaRequest(const TStatements& db, const TRequest& request, const std::string& answer,
                         const std::string& delivery) {
  request.Finish(db, answer);
  if (!IsOk(answer) || delivery.empty()) return;
  // The file's bytes go bound, not as a literal twice their size.
  db.ExecuteWithBytes("UPDATE *database*.[process] SET [Delivery_File]=? WHERE [Id]=" + SQLLiteral(request.Id()),
                      {delivery});
}

}  // namespace kvx::process::econta
