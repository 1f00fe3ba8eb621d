#include "base/KVX.ServerIni.h"

#include "base/KVX.Ini.h"
#include "core/KVX.Paths.h"

namespace kvx::server_ini {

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
  return ReadIniValue(file_name, kSectionServer, kApiRestMasterPin, kApiRestMasterPinDefault);
}

std::string ReadProcessReportsTurnOff(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionServer, kProcessReportsTurnOff, "false");
}

std::string ReadExecuteProcessDefault(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionServer, kExecuteProcessDefault, "true");
}

std::string ReadExecuteProcess(const std::string& file_name, std::string_view process_class) {
  std::string key(kExecuteProcessPrefix);
  key += process_class;
  return ReadIniValue(file_name, kSectionServer, key, ReadExecuteProcessDefault(file_name));
}

std::string ReadPath(const std::string& file_name, std::string_view key) {
  return ToLocalPath(ReadIniValue(file_name, kSectionPath, key, ""));
}

std::string ReadDefaultLanguage(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionFrontEnd, kDefaultLanguage, "SP");
}

std::string ReadHttpTimeOut(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionHttpWeb, kTimeOut, "60000");
}

std::string ReadFromEMail(const std::string& file_name) {
  return ReadIniValue(file_name, kSectionEMail, kFromEMail, "");
}

}  // namespace kvx::server_ini
