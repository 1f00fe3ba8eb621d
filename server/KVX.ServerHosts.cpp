#include "server/KVX.ServerHosts.h"

#include "base/KVX.Answer.h"
#include "base/KVX.RestClient.h"
#include "base/KVX.ServerIni.h"
#include "core/KVX.Text.h"
#include "process/KVX.EventLog.h"

namespace kvx::server {

bool RequestSystemToken(TKVXRestClient& client, const std::string& serverIni, const std::string& host,
                        const std::string& who) {
  client.SetHost(host);
  // No call to the service lasts longer than the installation's HTTP limit.
  if (auto ms = ParseWholeNumber<long>(server_ini::ReadHttpTimeOut(serverIni)); ms && *ms > 0)
    client.TotalTimeoutMs = *ms;
  const std::string pin = server_ini::ReadApiRestMasterPin(serverIni);
  if (pin.empty()) {
    // No PIN of this installation: asking with an empty or built-in one would
    // only teach the service to accept it. The host goes on without a token.
    eventlog::Log(who + ": no bearer token requested: [" + std::string(server_ini::kSectionServer) + "] " +
                      std::string(server_ini::kApiRestMasterPin) + " is not set in " + serverIni,
                  "Err");
    return true;
  }
  try {
    std::string answer = client.CreateBearerToken(kRestTokenTypeSystem, pin, "", "", "", "");
    // A refused request is no token: the host goes on as it may without one.
    // The token request answers the bare "OK" when a token came.
    if (!IsExactlyOk(answer)) eventlog::Log(who + ": the bearer token was refused: " + answer, "Err");
  } catch (const ERestTransportError& e) {
    eventlog::Log(who + ": " + e.what(), "Err");
    return false;
  }
  return true;
}

bool HasUsableToken(const TKVXRestClient& client) { return !client.BearerToken().empty(); }

int ParseServerNumber(std::string_view text) { return ParseWholeNumber<int>(text).value_or(0); }

}  // namespace kvx::server
