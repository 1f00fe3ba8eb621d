// What the hosts of the process server (the dealer and each entity worker)
// do alike besides their start-up (process/KVX.HostSession.h): ask the front
// end's REST service for the system's bearer token and read the server
// number of "server.ini". (Database answers are checked with
// kvx::RaiseUnlessOk, base/KVX.Answer.h.)
//
// Thread safety: pure functions over their arguments; each host calls them
// with objects of its own thread.
#pragma once

#include <string>
#include <string_view>

namespace kvx {
class TKVXRestClient;
}  // namespace kvx

namespace kvx::server {

// Sets the client's host to `host` and its limit per call to "server.ini"
// [HTTPWeb] TimeOut (milliseconds; kept when not a positive number), and
// requests a bearer token with the
// token type "SystemZureZaz", the master PIN of "server.ini" and empty user,
// password, entity and company. Answers false when the service cannot be
// reached (a transport error; nothing is logged here, the caller decides).
// A refused request is logged at level Error under `who` and answers true:
// the host goes on, but the client then holds no usable token. Without a
// master PIN in "server.ini" nothing is requested: the missing key is logged
// at level Error and the answer is true (no usable token).
bool RequestSystemToken(TKVXRestClient& client, const std::string& serverIni, const std::string& host,
                        const std::string& who);
// Whether the client holds a token the service issued (not empty, not a
// refusal).
bool HasUsableToken(const TKVXRestClient& client);

// The server number of "server.ini": the whole text as a decimal integer,
// 0 when missing, empty or not a number.
int ParseServerNumber(std::string_view text);

}  // namespace kvx::server
