/*
 * Turns the text of the settings file into the values the hosts work with. A caller builds the
 * path once with ServerIniPath and hands it to the readers, each of which passes its section, key
 * and default to ReadIniValue. Three private helpers add what a plain lookup lacks: path
 * conversion for folders, number checking for limits, and a second fallback for the certificate
 * settings. No state is kept between calls, so the readers may be called in any order.
 */
#include "base/KVX.ServerIni.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "base/KVX.Ini.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"

namespace kvx::server_ini {

namespace {

std::string ReadFolder(const std::string& file_name, std::string_view key, std::string_view default_value) {
  // The conversion is applied to the default as well as to a value found in the file.
  return ToLocalPath(ReadIniValue(file_name, kSectionPath, key, default_value));
}

// A positive whole number of the [Limits] section, or `default_value`.
uint64_t ReadLimit(const std::string& file_name, std::string_view key, uint64_t default_value) {
  // The empty default makes an absent key fail the parse below, so it takes the same way out as a
  // malformed value.
  const std::string v = ReadIniValue(file_name, kSectionLimits, key, "");
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // All three tests are needed: ec catches text without leading digits ("-5", " 5") and numbers
  // too big for 64 bits, the end test catches trailing characters ("50MB" stops at the "M"), and n
  // > 0 keeps a written 0 from becoming the limit.
  return ec == std::errc() && end == v.data() + v.size() && n > 0 ? n : default_value;
}

std::string ReadSat(const std::string& file_name, std::string_view key, std::string_view default_value) {
  std::string v = ReadIniValue(file_name, kSectionSatCertificates, key, default_value);
  // ReadIniValue gives the default for an absent key only; an empty value or a missing file still
  // arrives here as "" and is replaced now. Where the default is itself "", the result stays
  // empty.
  return v.empty() ? std::string(default_value) : v;
}

}  // namespace

std::string ServerIniPath(std::string_view config_directory) {
  return JoinPath(config_directory, kFileName);
}

std::string ReadNumber(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionServer, kNumber, "");
}

std::string ReadApiRestServerUri(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionServer, kApiRestServerUri, "");
}

std::string ReadApiRestMasterPin(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionServer, kApiRestMasterPin, "");
}

std::string ReadProcessReportsTurnOff(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionServer, kProcessReportsTurnOff, "false");
}

std::string ReadExecuteProcessDefault(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionServer, kExecuteProcessDefault, "true");
}

std::string ReadExecuteProcess(const std::string& file_name, std::string_view switch_key) {
  // The general switch is looked up first, on each call, even when the specific key is present.
  // With ExecuteProcess_Default at "false" and no entry for switch_key, the answer is "false".
  return ReadIniValue(file_name, kSectionServer, switch_key, ReadExecuteProcessDefault(file_name));
}

std::string DefaultTempFolder() {
  // Windows always sets TEMP; here it is usually absent and TMPDIR or /tmp is
  // the temporary folder.
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    // The null test must come before the dereference, since getenv gives null for an unset name.
    // With TEMP empty and TMPDIR "/var/tmp", the loop goes on to the second name and returns
    // "/var/tmp/".
    if (v != nullptr && *v != '\0') return IncludeTrailingPathDelimiter(v);
  }
  return "/tmp/";
}

// The default must stay empty: TKVXServerController::LoadServerConfig takes "" as the sign to use
// a private work folder.
std::string ReadTempDir(const std::string& file_name) { return ReadFolder(file_name, kTempDir, ""); }

std::string ReadCertificatesDir(const std::string& file_name) {
  // The temporary string from DefaultTempFolder lives until the whole call expression ends, so the
  // string_view parameter stays valid inside ReadFolder.
  return ReadFolder(file_name, kCertificatesDir, DefaultTempFolder());
}

std::string ReadInBox(const std::string& file_name) { return ReadFolder(file_name, kInBox, DefaultTempFolder()); }

std::string ReadGlobalFilesDir(const std::string& file_name) {
  return ReadFolder(file_name, kGlobalFilesDir, DefaultTempFolder());
}

std::string ReadEntitiesFilesDir(const std::string& file_name) {
  return ReadFolder(file_name, kEntitiesFilesDir, "");
}

std::string ReadDeliveryFilesDir(const std::string& file_name) {
  return ReadFolder(file_name, kDeliveryFilesDir, "");
}

std::string ReadTimeZone(const std::string& file_name) {
  std::string zone = ReadIniValue(file_name, kSectionServer, kTimeZone, kTimeZoneDefault);
  return zone.empty() ? std::string(kTimeZoneDefault) : zone;
}

std::string ReadCfdiTimeZone(const std::string& file_name) {
  std::string zone = ReadIniValue(file_name, kSectionServer, kCfdiTimeZone, kCfdiTimeZoneDefault);
  return zone.empty() ? std::string(kCfdiTimeZoneDefault) : zone;
}

std::string ReadDefaultLanguage(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionFrontEnd, kDefaultLanguage, "SP");
}

std::string ReadHttpTimeOut(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionHttpWeb, kTimeOut, "60000");
}

std::string ReadHttpCAFile(const std::string& file_name) {
  // The copy into std::string is made while the text from ReadIniValue still exists, so no view
  // into a destroyed temporary can leave the function.
  return std::string(TrimControls(ReadIniValue(file_name, kSectionHttpWeb, kHttpCAFile, "")));
}

std::string ReadPacSetting(const std::string& file_name, std::string_view provider_key, std::string_view key) {
  const std::string section = std::string(kSectionPacPrefix) + std::string(provider_key);
  return std::string(TrimControls(ReadIniValue(file_name, section, key, "")));
}

std::string ReadFromEMail(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionEMail, kFromEMail, "");
}

std::string ReadSatFtpServer(const std::string& file_name) {
  return ReadSat(file_name, kSatFtpServer, kSatFtpServerDefault);
}

std::string ReadSatHttpsServer(const std::string& file_name) {
  return ReadSat(file_name, kSatHttpsServer, kSatHttpsServerDefault);
}

std::string ReadSatAnonymousEmail(const std::string& file_name) {
  return ReadSat(file_name, kSatAnonymousEmail, kSatAnonymousEmailDefault);
}

std::string ReadSatCAFile(const std::string& file_name) { return ReadSat(file_name, kSatCAFile, ""); }

std::string ReadSatFtpFallback(const std::string& file_name) {
  return ReadSat(file_name, kSatFtpFallback, kSatFtpFallbackDefault);
}

std::string ReadSatRootsDir(const std::string& file_name) { return ReadSat(file_name, kSatRootsDir, ""); }

platform::InflateBudget ReadInflateBudget(const std::string& file_name) {
  const platform::InflateBudget defaults;
  // Each field falls back by itself: an unusable ratio leaves a valid byte limit from the file in
  // force.
  return {ReadLimit(file_name, kInflateMaxBytes, defaults.max_bytes),
          ReadLimit(file_name, kInflateMaxRatio, defaults.max_ratio)};
}

uint64_t ReadTemplateMaxBytes(const std::string& file_name) {
  return ReadLimit(file_name, kTemplateMaxBytes, kTemplateMaxBytesDefault);
}

LayoutLimits ReadLayoutLimits(const std::string& file_name) {
  const LayoutLimits defaults;
  // The values are matched to the fields by position and all are uint64_t, so their order must
  // follow the declaration of LayoutLimits; a swap would still compile.
  return {ReadLimit(file_name, kLayoutMaxAttachmentBytes, defaults.attachment_bytes),
          ReadLimit(file_name, kLayoutMaxWorkbooks, defaults.workbooks),
          ReadLimit(file_name, kLayoutMaxRows, defaults.rows),
          ReadLimit(file_name, kLayoutMaxColumns, defaults.columns)};
}

SatListLimits ReadSatListLimits(const std::string& file_name) {
  const SatListLimits defaults;
  return {ReadLimit(file_name, kSatListMaxAttachmentBytes, defaults.attachment_bytes),
          ReadLimit(file_name, kSatListMaxRows, defaults.rows)};
}

uint64_t ReadTextMaxLineBytes(const std::string& file_name) {
  return ReadLimit(file_name, kTextMaxLineBytes, kTextMaxLineBytesDefault);
}

}  // namespace kvx::server_ini
