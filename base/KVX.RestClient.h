// The client of the front end's REST service, as far as the session needs it
// now: where the service is and the bearer token the session holds. The
// requests themselves belong to this unit's full client.
//
// Thread safety: belongs to its session's thread.
#pragma once

#include <string>

namespace kvx {

class TKVXRestClient {
 public:
  std::string Host;         // base address of the service
  std::string BearerToken;  // the token sent with every request
};

}  // namespace kvx
