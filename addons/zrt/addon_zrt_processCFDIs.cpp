/*
 * Sorts a client's invoice files between inbox folders and writes CSV reports from the invoice
 * table. RunZrtCycle drives it: the routing runs first, then, when the timer has elapsed, both
 * reports. Each step reads the settings afresh, builds its paths through CompanyFolder and returns
 * quietly when its source folder or the main company is missing. The file helpers log their
 * failures and answer false, so one bad file does not stop the rest. The session must be set
 * before any of these methods is called.
 */
#include "addons/zrt/addon_zrt_processCFDIs.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"

namespace kvx::addons {

namespace {

namespace fields = process::fields;

constexpr char kSection[] = "addon_zrt_processCFDIs";
constexpr char kReportRef[] = " Generate_Invoice_Report";
constexpr char kTimer[] = "addon_zrt_processCFDIs_Generate_Invoice_Report";
constexpr int kReportSeconds = 7200;
constexpr int kPauseHour = 2;
constexpr char kDropFolder[] = "CreateCFDI";
constexpr char kResultFolder[] = "CreateCFDI_Result";
constexpr char kReportFolder[] = "Invoice_Report";

void LogFailure(const std::string& text) { eventlog::Log("Taddon_zrt_processCFDIs: " + text, "Err"); }

// The name must be longer than the extension, so a file called just ".dat" does not match.
bool EndsWithNoCase(std::string_view name, std::string_view ext) {
  return name.size() > ext.size() && SameTextAZ(name.substr(name.size() - ext.size()), ext);
}

// The regular files directly in `folder`, by name; links, folders and
// anything else are left out.
std::vector<std::string> RegularFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a read error from throwing: the loop ends, the error is logged
  // below, and the names gathered so far are still returned. Collecting the names before any move
  // also keeps the caller's moves from disturbing the directory walk.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (platform::FileInfo(JoinPath(folder, name)).kind == platform::TFileKind::Regular) names.push_back(name);
  }
  if (ec) LogFailure("no se pudo leer la carpeta " + folder + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFolder(const std::string& path) { return platform::FileInfo(path).kind == platform::TFileKind::Folder; }

// The folder, made with its parents when missing; false (logged) when
// something else stands there or it cannot be made.
bool EnsureFolder(const std::string& path) {
  const platform::TFileInfo info = platform::FileInfo(path);
  if (info.kind == platform::TFileKind::Folder) return true;
  if (info.kind != platform::TFileKind::Missing) {
    LogFailure("no es una carpeta: " + path);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Success is judged by what stands at the path afterwards, because create_directories also
  // answers false, without an error, when the folder is already there.
  if (ec || !IsFolder(path)) {
    LogFailure("no se pudo crear la carpeta " + path + (ec ? ": " + ec.message() : std::string()));
    return false;
  }
  return true;
}

// Moves `name` from `from_folder` into `to_folder`, never replacing; a
// failure is logged and the file stays.
bool MoveInto(const std::string& from_folder, const std::string& name, const std::string& to_folder) {
  const std::string target = SafeJoinPath(to_folder, name);
  try {
    // A false answer is logged as an existing target; other failures arrive as exceptions and are
    // caught below, so the caller's loop goes on to its next file.
    if (platform::MoveFileNoReplace(SafeJoinPath(from_folder, name), target)) return true;
    LogFailure("ya existe " + target + "; el archivo se queda en " + from_folder);
  } catch (const std::exception& e) {
    LogFailure(std::string("no se pudo mover ") + name + ": " + e.what());
  }
  return false;
}

// One CSV value: in double quotes, a quote inside doubled, and a comma.
std::string Quoted(std::string_view value) {
  // The value a"b comes out as "a""b", and an empty value as "", with the separating comma already
  // included, so fields are joined by plain concatenation.
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\",";
}

std::string DateTimeText(dac::TDataSet& q, std::string_view field) {
  if (fields::IsNull(q, field)) return "";
  const TDateTime value = q.FieldByName(field).AsDateTime();
  return DateToDDMMYYYY(value) + " " + TimeToHHMMSS(value);
}

std::string AmountText(dac::TDataSet& q, std::string_view field) {
  return fields::IsNull(q, field) ? "" : fields::Amount(q, field).ToString(2);
}

// The order must match the fields ReportLine appends, since nothing ties a heading to its value.
// The two closing "STATUS" columns hold Status_SAT and then Status.
constexpr const char* kReportHeadings[] = {
    "type_code",    "DATETIME",      "serie",         "number",       "UUID",
    "xml_version",  "Receptor_TaxId", "Receptor_Name", "Moneda",       "Currency_Exchange",
    "SubTotal",     "Impuestos_Traslado_IVA", "Impuestos_Traslado_IEPS", "Impuestos_Retencion_IVA",
    "Impuestos_Retencion_ISR", "Total_Amount", "unique_id", "Last_Status", "STATUS", "STATUS"};

std::string ReportLine(dac::TDataSet& q) {
  auto text = [&](std::string_view f) { return Quoted(fields::Text(q, f)); };
  auto whole = [&](std::string_view f) {
    return Quoted(fields::IsNull(q, f) ? std::string() : std::to_string(fields::Whole(q, f)));
  };
  // Null numbers are tested first so that they give an empty field and not a 0. The rate is
  // carried as whole millionths: 17.5 is 17500000 and prints as 17.500000.
  std::string line = text("Type_Code") + Quoted(DateTimeText(q, "DateTime")) + text("Serie") + whole("Number") +
                     text("UUID") + text("XML_Version") + text("Receptor_TaxId") + text("Receptor_Name") +
                     text("Moneda") +
                     Quoted(fields::IsNull(q, "Currency_Exchange")
                                ? std::string()
                                : FormatFixedPoint(fields::Millionths(q, "Currency_Exchange"), 6));
  for (const char* f : {"SubTotal", "Impuestos_Traslado_IVA", "Impuestos_Traslado_IEPS", "Impuestos_Retencion_IVA",
                        "Impuestos_Retencion_ISR", "Total_Amount"})
    line += Quoted(AmountText(q, f));
  return line + text("Unique_Id") + text("Last_Status") + text("Status_SAT") + whole("Status");
}

}  // namespace

TZrtSettings Taddon_zrt_processCFDIs::Settings() const {
  TKVXUserSession& s = *FKVXUserSession;
  TZrtSettings settings;
  // Companies are stored at the index of their code, which is what makes MainCompany(), the first
  // entry, the company of code "82". Reordering kCodes would change the main company.
  for (size_t i = 0; i < TZrtSettings::kCodes.size(); ++i)
    settings.companies[i] = std::string(
        TrimControls(s.ParametersDatabaseReadAsIs(kSection, "Company" + std::string(TZrtSettings::kCodes[i]), "")));
  settings.xmlOnlyTaxId = std::string(TrimControls(s.ParametersDatabaseReadAsIs(kSection, "XmlOnlyTaxId", "")));
  settings.folderTaxIds = ZrtFolderTaxIds(s.ParametersDatabaseReadAsIs(kSection, "CreateFolderTaxId", ""));
  const auto most =
      ParseWholeNumber<long long>(TrimControls(s.ParametersDatabaseReadAsIs(kSection, "MaxFilesPerCycle", "1000")));
  // Text that is no number, a zero or a negative value leaves the struct's own default of 1000 in
  // place.
  if (most && *most > 0) settings.maxFilesPerCycle = static_cast<size_t>(*most);
  return settings;
}

std::string Taddon_zrt_processCFDIs::CompanyFolder(const std::string& company) const {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string inbox = ToLocalPath(s.KVXServerController->InBoxDirectory);
  return SafeJoinPath(SafeJoinPath(inbox, s.EntityId()), company);
}

std::string Taddon_zrt_processCFDIs::Execute_Bulk() {
  const TDateTime now = process::CfdiNow(*FKVXUserSession);
  // The fraction of a TDateTime is the part of the day gone by: 14:30 is 0.604166..., times 24 is
  // 14.5, hour 14. The small addend covers binary rounding, without which exactly 02:00 could come
  // out as 1.9999999998 and count as hour 1.
  const int hour = static_cast<int>(std::floor((now - std::floor(now)) * 24 + 1e-9));
  if (hour == kPauseHour) return "";
  MoveCreateCfdiFiles();
  CollectCreateCfdiResults();
  return "";
}

void Taddon_zrt_processCFDIs::MoveCreateCfdiFiles() {
  const TZrtSettings settings = Settings();
  const std::string shared = SafeJoinPath(CompanyFolder(std::string(kZrtSharedCompany)), kDropFolder);
  if (!IsFolder(shared)) return;
  const std::vector<std::string> files = RegularFiles(shared);
  size_t moved = 0;
  // Going through the whole list once per extension puts z.dat ahead of a.in1 despite the sorted
  // names. Both passes share one count, so enough ".dat" files to reach the limit leave the ".in1"
  // ones for a later cycle.
  for (std::string_view ext : {".dat", ".in1"}) {
    for (const std::string& name : files) {
      if (!EndsWithNoCase(name, ext)) continue;
      const std::optional<std::string> company = ZrtCompanyFor(settings, name);
      if (!company) continue;
      // Just successful moves are counted, so files blocked by an existing target do not use up
      // the limit and hold back those behind them.
      if (moved >= settings.maxFilesPerCycle) return;
      if (MoveInto(shared, name, SafeJoinPath(CompanyFolder(*company), kDropFolder))) ++moved;
    }
  }
}

void Taddon_zrt_processCFDIs::CollectCreateCfdiResults() {
  const TZrtSettings settings = Settings();
  if (settings.MainCompany().empty() || !IsSafeFileName(settings.MainCompany())) return;
  const std::string results = SafeJoinPath(CompanyFolder(settings.MainCompany()), kResultFolder);
  if (!IsFolder(results)) return;
  size_t moved = 0;
  // Files already sorted lie in sub-folders, which RegularFiles does not enter, so they are not
  // picked up again.
  for (const std::string& name : RegularFiles(results)) {
    const std::optional<std::string> folder = ZrtResultFolderFor(settings, name);
    if (!folder) continue;
    if (moved >= settings.maxFilesPerCycle) return;
    const std::string target = SafeJoinPath(results, *folder);
    // The sub-folder is made on first need; if that fails, the move is not tried and the file
    // waits in the results folder.
    if (EnsureFolder(target) && MoveInto(results, name, target)) ++moved;
  }
}

// Writes the report of `day`, a whole TDateTime date, to a file named by that date plus `suffix`.
// With `once`, anything already at that path ends the call before the database is queried. A
// failed read leaves no file behind, so the next call for the same day tries again.
void Taddon_zrt_processCFDIs::WriteReport(double day, const std::string& suffix, bool once) {
  TKVXUserSession& s = *FKVXUserSession;
  const TZrtSettings settings = Settings();
  if (settings.MainCompany().empty() || !IsSafeFileName(settings.MainCompany())) return;
  const std::string folder = SafeJoinPath(CompanyFolder(settings.MainCompany()), kReportFolder);
  if (!EnsureFolder(folder)) return;
  const std::string path = SafeJoinPath(folder, DateToYYYYMMDD(day) + suffix);
  if (once && platform::FileInfo(path).kind != platform::TFileKind::Missing) return;

  const process::TStatements db(s, kReportRef, process::TAnswerForm::Plain);
  dac::TUniQuery q;
  // ReportLine reads these columns by name, including the alias Moneda, so a renamed or dropped
  // column must change there too. Id settles the order of rows with equal series and number.
  const std::string sql =
      "SELECT [Type_Code],[DateTime],[Serie],[Number],[UUID],[XML_Version],[Receptor_TaxId],[Receptor_Name],"
      "[Currency_Id] AS [Moneda],[Currency_Exchange],[SubTotal],[Impuestos_Traslado_IVA],[Impuestos_Traslado_IEPS],"
      "[Impuestos_Retencion_IVA],[Impuestos_Retencion_ISR],[Total_Amount],[Unique_Id],[Last_Status],[Status_SAT],"
      "[Status] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(settings.MainCompany()) +
      " AND [Type_Code] IN ('ECfdi32In','ECfdi32Eg','ECfdi33In','ECfdi33Eg') AND DATE([DateTime])=" +
      SQLLiteral(DateToYYYYMMDD(day)) + " ORDER BY [Serie],[Number],[Id]";
  std::vector<std::string> lines;
  // Every line is gathered in memory before the file is touched. A refused query and an exception
  // halfway through the rows both end in false, so a partial report is not written.
  const bool read = process::GuardRow(
      [&] {
        if (!db.TrySelect(q, sql)) {
          LogFailure("no se pudo consultar el reporte " + path + "; no se escribió");
          return false;
        }
        std::string heading;
        for (const char* h : kReportHeadings) heading += Quoted(h);
        lines.push_back(std::move(heading));
        for (q.First(); !q.Eof(); q.Next()) lines.push_back(ReportLine(q));
        return true;
      },
      [&](const std::exception& e) {
        LogFailure("no se pudo leer el reporte " + path + ": " + e.what());
        return false;
      });
  if (!read) return;
  // A day without invoices still gets a file with the heading line, which for the previous day's
  // report counts as done.
  platform::ReplaceWholeFile(path, Utf8ToAnsi(LinesCrLf(lines)));
}

std::string Taddon_zrt_processCFDIs::Generate_Invoice_Report() {
  // Taking a day off and flooring gives yesterday's date: 45000.6 becomes 44999.
  WriteReport(std::floor(process::CfdiNow(*FKVXUserSession) - 1), "_Invoice.csv", true);
  return "";
}

std::string Taddon_zrt_processCFDIs::Generate_Invoice_Report_Same_Day() {
  // The suffix differs from the previous day's, so this file does not make the `once` check take
  // tomorrow's final report for the same date as already written.
  WriteReport(std::floor(process::CfdiNow(*FKVXUserSession)), "SameDay_Invoice.csv", false);
  return "";
}

void RunZrtCycle(process::TProcessRunContext& context) {
  Taddon_zrt_processCFDIs addon;
  addon.SetKVXUserSession(&context.Session());
  addon.Execute_Bulk();
  // The timer is asked after the routing and apart from it, so the pause hour inside Execute_Bulk
  // does not hold back the reports.
  if (context.ProcessTimerElapsed(kTimer, kReportSeconds)) {
    addon.Generate_Invoice_Report();
    addon.Generate_Invoice_Report_Same_Day();
  }
}

}  // namespace kvx::addons
