// "server.ini": the per-installation settings file beside the executable.
// The system only reads it, anew on every call (nothing is cached), and only
// through the readers below, which name every key with its default. A
// missing file gives "" for every key, not the defaults (except the
// [SatCertificates] keys, whose defaults always hold).
//
//   [ZelkorZureZaz]  Number, APIRestServer_uriFull, APIRestServer_MasterPIN
//                    (no default), ProcessReportsTurnOff ("false"),
//                    ExecuteProcess_Default ("true"),
//                    ExecuteProcess_<process class>, ExecuteProcess_Addons
//                    (both default to ExecuteProcess_Default),
//                    TimeZone ("America/Mexico_City": the zone of the
//                    dates the ledger writes; empty gives the default),
//                    CfdiTimeZone ("America/Mexico_City": the zone of the
//                    dates sent to the tax authority and the providers)
//   [Path]           TempDir (""), CertificatesDir, InBox, GlobalFilesDir
//                    (the environment's temporary folder: TEMP, else
//                    TMPDIR, else "/tmp/"), EntitiesFilesDir,
//                    DeliveryFilesDir ("")
//   [ZelkorFrontEnd] DefaultLanguage ("SP")
//   [HTTPWeb]        TimeOut ("60000", milliseconds, stamping providers),
//                    CAFile ("": further roots the providers' TLS may trust)
//   [PAC_reachTest], [PAC_reachCore]  the ReachCore services: EmisionURL,
//                    CancelacionWSDL; [PAC_reachCore] also ConsultaWSDL
//                    (both keys ask production) and Domain (no defaults)
//   [PAC_xpd], [PAC_xpdTest]  the ExpideTuFactura account and services:
//                    User, Password, TimbradoURL, RetencionesURL,
//                    CancelacionURL, CancelaRetencionURL, TimbradoNamespace,
//                    CancelacionNamespace (no defaults)
//   [PAC_dotNET], [PAC_dotNET01]  the FacturadorElectronico account and
//                    services: User, Password, TimbradoURL, CancelacionURL,
//                    Namespace (no defaults)
//   [PAC_WebServSat] URL (the tax authority's public CFDI status service;
//                    empty: its public address, cfdi.Pac.CFDISAT.Engine.h)
//   [EMail]          From_EMail (sender of the emission's mails)
//   [SatCertificates] FtpServer ("ftp2.sat.gob.mx"), HttpsServer
//                    ("https://rdc.sat.gob.mx"), AnonymousEmail
//                    ("anonymous@zelkorzurezaz.mx"), CAFile (""),
//                    FtpFallback ("false"), RootsDir ("")
//   [Limits]         InflateMaxBytes ("268435456": 256 MiB inflated from one
//                    archive), InflateMaxRatio ("200": inflated bytes per
//                    compressed byte of an entry); see platform/ZipArchive.h;
//                    TemplateMaxBytes ("52428800": 50 MiB, the most a
//                    printed document's workbook template may unpack to);
//                    the spreadsheet layout imports' LayoutMaxAttachmentBytes
//                    ("52428800": the attached archive), LayoutMaxWorkbooks
//                    ("20" per archive), LayoutMaxRows ("250000" sheet rows
//                    per request), LayoutMaxColumns ("256" per sheet);
//                    the tax authority's taxpayer list upload's
//                    SatListMaxAttachmentBytes ("104857600": the attached
//                    archive) and SatListMaxRows ("1000000" CSV rows);
//                    TextMaxLineBytes ("16384": one line of a client's
//                    delimited text file)
//
// The file is decoded as "db.ini" is (kvx::DecodeTextFileBytes: byte-order
// marks, UTF-16, UTF-8, else Windows-1252). Every reader raises
// std::system_error when the file exists but cannot be read (as ReadIniValue
// does).
//
// Thread safety: pure functions (the folder defaults read the environment);
// safe from several threads.
#pragma once

#include <string>
#include <string_view>

#include "platform/ZipArchive.h"

namespace kvx::server_ini {

// The file name and its sections and keys, as written in the file.
inline constexpr std::string_view kFileName = "server.ini";

inline constexpr std::string_view kSectionServer = "ZelkorZureZaz";
inline constexpr std::string_view kNumber = "Number";
inline constexpr std::string_view kApiRestServerUri = "APIRestServer_uriFull";
// The back end's master PIN, which the front end's REST service asks for
// with a system token request. A secret shared with that service, so it has
// no default: a value built into the program would be known to everyone who
// has the program. Without it no token is asked for. Never logged or shown.
inline constexpr std::string_view kApiRestMasterPin = "APIRestServer_MasterPIN";
inline constexpr std::string_view kProcessReportsTurnOff = "ProcessReportsTurnOff";
inline constexpr std::string_view kExecuteProcessDefault = "ExecuteProcess_Default";
inline constexpr std::string_view kExecuteProcessAddons = "ExecuteProcess_Addons";
// The IANA zone whose local time the ledger's dates are written in, whatever
// the zone of the host the server runs on.
inline constexpr std::string_view kTimeZone = "TimeZone";
inline constexpr std::string_view kTimeZoneDefault = "America/Mexico_City";
// The IANA zone of the local times the CFDI work sends out (the date of a
// signed cancellation request, a provider's cancellation date): Mexican
// time, whatever the host's zone.
inline constexpr std::string_view kCfdiTimeZone = "CfdiTimeZone";
inline constexpr std::string_view kCfdiTimeZoneDefault = "America/Mexico_City";

inline constexpr std::string_view kSectionPath = "Path";
inline constexpr std::string_view kTempDir = "TempDir";
inline constexpr std::string_view kCertificatesDir = "CertificatesDir";
inline constexpr std::string_view kInBox = "InBox";
inline constexpr std::string_view kGlobalFilesDir = "GlobalFilesDir";
inline constexpr std::string_view kEntitiesFilesDir = "EntitiesFilesDir";
inline constexpr std::string_view kDeliveryFilesDir = "DeliveryFilesDir";

inline constexpr std::string_view kSectionFrontEnd = "ZelkorFrontEnd";
inline constexpr std::string_view kDefaultLanguage = "DefaultLanguage";

inline constexpr std::string_view kSectionHttpWeb = "HTTPWeb";
inline constexpr std::string_view kTimeOut = "TimeOut";
inline constexpr std::string_view kHttpCAFile = "CAFile";

// A stamping provider's services: section "PAC_" + the provider key. Whole
// addresses, no host built into the program.
inline constexpr std::string_view kSectionPacPrefix = "PAC_";
inline constexpr std::string_view kPacEmisionURL = "EmisionURL";
inline constexpr std::string_view kPacCancelacionWSDL = "CancelacionWSDL";
inline constexpr std::string_view kPacConsultaWSDL = "ConsultaWSDL";
inline constexpr std::string_view kPacDomain = "Domain";
// The account of the providers whose account is the installation's own
// (ExpideTuFactura, FacturadorElectronico): never logged, always masked.
inline constexpr std::string_view kPacUser = "User";
inline constexpr std::string_view kPacPassword = "Password";
inline constexpr std::string_view kPacTimbradoURL = "TimbradoURL";
inline constexpr std::string_view kPacRetencionesURL = "RetencionesURL";
inline constexpr std::string_view kPacCancelacionURL = "CancelacionURL";
inline constexpr std::string_view kPacCancelaRetencionURL = "CancelaRetencionURL";
inline constexpr std::string_view kPacTimbradoNamespace = "TimbradoNamespace";
inline constexpr std::string_view kPacCancelacionNamespace = "CancelacionNamespace";
inline constexpr std::string_view kPacNamespace = "Namespace";
// The address of a service without account ([PAC_WebServSat]).
inline constexpr std::string_view kPacURL = "URL";

inline constexpr std::string_view kSectionEMail = "EMail";
inline constexpr std::string_view kFromEMail = "From_EMail";

// Where the tax authority's certificates are fetched (cfdi.Sellado.DescargaCertificadoSAT.h).
inline constexpr std::string_view kSectionSatCertificates = "SatCertificates";
inline constexpr std::string_view kSatFtpServer = "FtpServer";
inline constexpr std::string_view kSatFtpServerDefault = "ftp2.sat.gob.mx";
inline constexpr std::string_view kSatHttpsServer = "HttpsServer";
inline constexpr std::string_view kSatHttpsServerDefault = "https://rdc.sat.gob.mx";
inline constexpr std::string_view kSatAnonymousEmail = "AnonymousEmail";
inline constexpr std::string_view kSatAnonymousEmailDefault = "anonymous@zelkorzurezaz.mx";
inline constexpr std::string_view kSatCAFile = "CAFile";
inline constexpr std::string_view kSatFtpFallback = "FtpFallback";
inline constexpr std::string_view kSatFtpFallbackDefault = "false";
inline constexpr std::string_view kSatRootsDir = "RootsDir";

// How much outside archives and zlib data may inflate (platform/ZipArchive.h).
inline constexpr std::string_view kSectionLimits = "Limits";
inline constexpr std::string_view kInflateMaxBytes = "InflateMaxBytes";
inline constexpr std::string_view kInflateMaxRatio = "InflateMaxRatio";
inline constexpr std::string_view kTemplateMaxBytes = "TemplateMaxBytes";
inline constexpr uint64_t kTemplateMaxBytesDefault = uint64_t{50} << 20;
inline constexpr std::string_view kLayoutMaxAttachmentBytes = "LayoutMaxAttachmentBytes";
inline constexpr std::string_view kLayoutMaxWorkbooks = "LayoutMaxWorkbooks";
inline constexpr std::string_view kLayoutMaxRows = "LayoutMaxRows";
inline constexpr std::string_view kLayoutMaxColumns = "LayoutMaxColumns";
inline constexpr std::string_view kSatListMaxAttachmentBytes = "SatListMaxAttachmentBytes";
inline constexpr std::string_view kSatListMaxRows = "SatListMaxRows";
inline constexpr std::string_view kTextMaxLineBytes = "TextMaxLineBytes";
inline constexpr uint64_t kTextMaxLineBytesDefault = 16384;

// What one spreadsheet layout request may bring (the archive's inflating is
// held by the InflateBudget besides).
struct LayoutLimits {
  uint64_t attachment_bytes = uint64_t{50} << 20;  // the attached archive as stored
  uint64_t workbooks = 20;                         // workbook entries of the archive
  uint64_t rows = 250000;                          // sheet rows of all its workbooks
  uint64_t columns = 256;                          // columns of one sheet
};

// What one upload of the tax authority's taxpayer list may bring (the
// archive's inflating is held by the InflateBudget besides).
struct SatListLimits {
  uint64_t attachment_bytes = uint64_t{100} << 20;  // the attached archive as stored
  uint64_t rows = 1000000;                          // CSV rows of one file
};

// config_directory + "server.ini" (the folder ends in "/" or is "").
std::string ServerIniPath(std::string_view config_directory);

// [ZelkorZureZaz]
std::string ReadNumber(const std::string& file_name);                 // no default: ""
std::string ReadApiRestServerUri(const std::string& file_name);       // no default: ""
std::string ReadApiRestMasterPin(const std::string& file_name);       // no default: ""
std::string ReadProcessReportsTurnOff(const std::string& file_name);  // "false"
std::string ReadExecuteProcessDefault(const std::string& file_name);  // "true"
// A process switch: `switch_key` is the whole key ("ExecuteProcess_" + the
// process class, as the process table holds it, or kExecuteProcessAddons);
// defaults to the value of ExecuteProcess_Default.
std::string ReadExecuteProcess(const std::string& file_name, std::string_view switch_key);
// kTimeZoneDefault for an absent key, an empty value and a missing file.
std::string ReadTimeZone(const std::string& file_name);
// kCfdiTimeZoneDefault for an absent key, an empty value and a missing file.
std::string ReadCfdiTimeZone(const std::string& file_name);

// [Path]: folders as written, "\" turned into "/" (nothing is appended).
// TempDir has no default: the hosts then work in a private folder of their
// own (platform::PrivateWorkFolder), never in a shared one where other local
// users could read the files or plant links. The default of the next three:
// the environment's temporary folder (DefaultTempFolder).
std::string ReadTempDir(const std::string& file_name);  // no default: ""
std::string ReadCertificatesDir(const std::string& file_name);
std::string ReadInBox(const std::string& file_name);
std::string ReadGlobalFilesDir(const std::string& file_name);
std::string ReadEntitiesFilesDir(const std::string& file_name);  // no default: ""
std::string ReadDeliveryFilesDir(const std::string& file_name);  // no default: ""
// TEMP, else TMPDIR (the first that is set and not empty, with a "/" at its
// end), else "/tmp/".
std::string DefaultTempFolder();

std::string ReadDefaultLanguage(const std::string& file_name);  // "SP"
std::string ReadHttpTimeOut(const std::string& file_name);      // "60000"
std::string ReadHttpCAFile(const std::string& file_name);       // no default: ""
// [PAC_<provider_key>] `key`, trimmed; no default: "".
std::string ReadPacSetting(const std::string& file_name, std::string_view provider_key, std::string_view key);
std::string ReadFromEMail(const std::string& file_name);        // no default: ""

// [SatCertificates]: an absent key, an empty value and a missing file all
// give the default.
std::string ReadSatFtpServer(const std::string& file_name);       // kSatFtpServerDefault
std::string ReadSatHttpsServer(const std::string& file_name);     // kSatHttpsServerDefault
std::string ReadSatAnonymousEmail(const std::string& file_name);  // kSatAnonymousEmailDefault
std::string ReadSatCAFile(const std::string& file_name);          // no default: ""
std::string ReadSatFtpFallback(const std::string& file_name);     // kSatFtpFallbackDefault
std::string ReadSatRootsDir(const std::string& file_name);        // no default: ""

// [Limits]: each value a positive whole number; an absent key, an empty or
// other value and a missing file all give that field's default (a limit
// always holds).
platform::InflateBudget ReadInflateBudget(const std::string& file_name);
uint64_t ReadTemplateMaxBytes(const std::string& file_name);  // kTemplateMaxBytesDefault
LayoutLimits ReadLayoutLimits(const std::string& file_name);  // LayoutLimits' defaults
SatListLimits ReadSatListLimits(const std::string& file_name);  // SatListLimits' defaults
uint64_t ReadTextMaxLineBytes(const std::string& file_name);    // kTextMaxLineBytesDefault

}  // namespace kvx::server_ini
