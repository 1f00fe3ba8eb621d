// "server.ini": the per-installation settings file beside the executable.
// The system only reads it, anew on every call (nothing is cached), through
// ReadIniValue: a missing file gives "" for every key, not the defaults.
//
//   [ZelkorZureZaz]  Number, APIRestServer_uriFull, APIRestServer_MasterPIN,
//                    ProcessReportsTurnOff
//                    ("false"), ExecuteProcess_Default ("true"),
//                    ExecuteProcess_<process class>, ExecuteProcess_Addons
//                    (both default to ExecuteProcess_Default)
//   [Path]           TempDir, CertificatesDir, InBox, GlobalFilesDir (read by
//                    TKVXServerController::LoadServerConfigINIDirectories),
//                    EntitiesFilesDir, DeliveryFilesDir
//   [ZelkorFrontEnd] DefaultLanguage ("SP")
//   [HTTPWeb]        TimeOut ("60000", milliseconds, stamping providers)
//   [EMail]          From_EMail (sender of the emission's mails)
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace kvx::server_ini {

// The file name and its sections and keys, as written in the file.
inline constexpr std::string_view kFileName = "server.ini";

inline constexpr std::string_view kSectionServer = "ZelkorZureZaz";
inline constexpr std::string_view kNumber = "Number";
inline constexpr std::string_view kApiRestServerUri = "APIRestServer_uriFull";
// The back end's master PIN, which the front end's REST service asks for
// with a system token request. A secret shared with that service: set it in
// every installation; the default is the value the program always used, so
// an unconfigured server still speaks to an unconfigured front end. Never
// logged or shown.
inline constexpr std::string_view kApiRestMasterPin = "APIRestServer_MasterPIN";
inline constexpr std::string_view kApiRestMasterPinDefault = "ZelkorZureZazMasterPIN24";
inline constexpr std::string_view kProcessReportsTurnOff = "ProcessReportsTurnOff";
inline constexpr std::string_view kExecuteProcessDefault = "ExecuteProcess_Default";
inline constexpr std::string_view kExecuteProcessPrefix = "ExecuteProcess_";
inline constexpr std::string_view kExecuteProcessAddons = "ExecuteProcess_Addons";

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

inline constexpr std::string_view kSectionEMail = "EMail";
inline constexpr std::string_view kFromEMail = "From_EMail";

// config_directory + "server.ini" (the folder ends in "/" or is "").
std::string ServerIniPath(std::string_view config_directory);

// Each key with its default; "" when the file is missing.
std::string ReadNumber(const std::string& file_name);                 // no default: ""
std::string ReadApiRestServerUri(const std::string& file_name);       // no default: ""
std::string ReadApiRestMasterPin(const std::string& file_name);       // kApiRestMasterPinDefault
std::string ReadProcessReportsTurnOff(const std::string& file_name);  // "false"
std::string ReadExecuteProcessDefault(const std::string& file_name);  // "true"
// "ExecuteProcess_" + process_class ("TProcessSalesInvoices", or "Addons"),
// defaulting to the value of ExecuteProcess_Default.
std::string ReadExecuteProcess(const std::string& file_name, std::string_view process_class);
// The [Path] keys read one by one with an empty default, as the worker hosts
// do ("\" becomes "/").
std::string ReadPath(const std::string& file_name, std::string_view key);
std::string ReadDefaultLanguage(const std::string& file_name);        // "SP"
std::string ReadHttpTimeOut(const std::string& file_name);            // "60000"
std::string ReadFromEMail(const std::string& file_name);              // no default: ""

}  // namespace kvx::server_ini
