// Taddon_zrt_processCFDIs: the ZRT client's CFDI files and its daily invoice
// reports, in the entity's inbox tree (<InBoxDirectory>/<entity>/<company>/).
//
// Routing (Execute_Bulk, every cycle except during hour 2 of the session's
// clock in the CFDI zone):
// - MoveCreateCfdiFiles: the regular files of the shared drop folder
//   "All_Companies/CreateCFDI/", first the "*.dat" then the "*.in1" ones, go
//   into "<company>/CreateCFDI/" of the company that characters 8 and 9 of
//   the name designate (codes "82", "84", "83", "85", "86"), where the next
//   cycle's inbox upload takes them. A name of no configured code, shorter,
//   longer than kMaxNameBytes or unsafe as a file name stays; so does a
//   link. Nothing is ever replaced: a file of that name at the target stays
//   where it is, logged, and the others go on. At most `MaxFilesPerCycle`
//   files move per cycle.
// - CollectCreateCfdiResults: the regular files of the main company's
//   (code "82") "CreateCFDI_Result/" go into its sub-folder named by the
//   first tax id of `CreateFolderTaxId` the name holds (exact case), or
//   "ALL"; the XML-only receiver's sub-folder takes only names holding
//   ".XML" (any case), its other files stay.
//
// Reports (the worker calls them every two hours, after Execute_Bulk and
// whatever the hour): the main company's "ECfdi32In", "ECfdi32Eg",
// "ECfdi33In", "ECfdi33Eg" rows of `electronic_invoice` of one day, as CSV
// in "<main company>/Invoice_Report/": the previous day once
// ("<yyyymmdd>_Invoice.csv", never rewritten), the current day anew each
// time ("<yyyymmdd>SameDay_Invoice.csv"). Windows-1252, CR LF; a heading
// line of the 20 column names (the last two both "STATUS"), then one line a
// row, by series and number; every value in double quotes (a quote inside
// doubled) followed by a comma, the last one too (the client's importer
// reads it so). Numbers with "." decimals (amounts with two, the rate with
// six), date-times dd/mm/yyyy hh:nn:ss, a Null empty. A failed query writes
// no file and is logged (the current day's file keeps what it held); a file
// is written whole or not at all.
//
// Settings (entity-database parameters, section `addon_zrt_processCFDIs`,
// none built in): `Company82`, `Company84`, `Company83`, `Company85`,
// `Company86` (the company of each code; a code without one moves nothing,
// and without `Company82` nothing is sorted or reported), `XmlOnlyTaxId`,
// `CreateFolderTaxId` (tax ids, each followed by "|"; a last one without
// "|" is not used), `MaxFilesPerCycle` (default 1000).
//
// Thread safety: one object per worker and cycle, on the worker's thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {
class TKVXUserSession;
}
namespace kvx::process {
class TProcessRunContext;
}

namespace kvx::addons {

// The routing's settings as read from the entity database.
struct TZrtSettings {
  static constexpr std::array<std::string_view, 5> kCodes = {"82", "84", "83", "85", "86"};
  std::array<std::string, 5> companies;  // by kCodes; "" for none
  std::string xmlOnlyTaxId;
  std::vector<std::string> folderTaxIds;  // CreateFolderTaxId, in order
  size_t maxFilesPerCycle = 1000;

  const std::string& MainCompany() const { return companies[0]; }
};

// The pseudo-company whose drop folder all companies share.
inline constexpr std::string_view kZrtSharedCompany = "All_Companies";

// A file name longer than this stays where it is.
inline constexpr size_t kMaxZrtNameBytes = 255;

// The routing rules (`.Routing`: text alone, no file touched). Names and
// configured values that are not safe single file names never make a path.
// The company whose drop folder takes the file `name`, or nullopt: it stays.
std::optional<std::string> ZrtCompanyFor(const TZrtSettings& settings, std::string_view name);
// The result sub-folder that takes the file `name` (a tax id or "ALL"), or
// nullopt: it stays.
std::optional<std::string> ZrtResultFolderFor(const TZrtSettings& settings, std::string_view name);
// CreateFolderTaxId's text as its tax ids.
std::vector<std::string> ZrtFolderTaxIds(std::string_view text);

class Taddon_zrt_processCFDIs {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The routing; answers "".
  std::string Execute_Bulk();
  void MoveCreateCfdiFiles();
  void CollectCreateCfdiResults();

  // The previous day's report (once) and the current day's; answer "".
  std::string Generate_Invoice_Report();
  std::string Generate_Invoice_Report_Same_Day();

 private:
  TZrtSettings Settings() const;
  // <InBoxDirectory>/<entity>/<company>/
  std::string CompanyFolder(const std::string& company) const;
  void WriteReport(double day, const std::string& suffix, bool once);

  TKVXUserSession* FKVXUserSession = nullptr;
};

// The worker's cycle: Execute_Bulk, then the two reports when the timer
// "addon_zrt_processCFDIs_Generate_Invoice_Report" reports two hours.
void RunZrtCycle(process::TProcessRunContext& context);

}  // namespace kvx::addons
