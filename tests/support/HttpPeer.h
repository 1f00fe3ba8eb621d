// An HTTP or HTTPS server of cpp-httplib on 127.0.0.1 for a test: register
// the handlers on `server`, then Start(); the destructor stops and joins it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace zzz::test {

template <class Server = httplib::Server>
class HttpPeer {
 public:
  template <class... Args>
  explicit HttpPeer(Args&&... args) : server(std::forward<Args>(args)...) {}
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;
  ~HttpPeer() {
    server.stop();
    if (thread.joinable()) thread.join();
  }

  void Start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    // stop() before the loop runs would be lost and join() would wait forever.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string Url() const {
    return std::string(std::is_same_v<Server, httplib::Server> ? "http" : "https") + "://127.0.0.1:" +
           std::to_string(port);
  }

  Server server;
  int port = 0;
  std::thread thread;
};

}  // namespace zzz::test
