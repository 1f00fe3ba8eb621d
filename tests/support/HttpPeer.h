// Peers on 127.0.0.1 for the HTTP tests.
//
// HttpPeer: an HTTP or HTTPS server of cpp-httplib; register the handlers on
// `server`, then Start(); the destructor stops and joins it.
//
// RawPeer: a bare TCP listener for what a well-behaved HTTP server never
// does. It takes connections one after another, reads each request's head
// (up to the blank line, or until the client stops sending) and keeps its
// bytes, then does one fixed thing: answers a given byte string and closes
// (Answering), closes without a word (Closing), or keeps the connection open
// and never answers (Silent). The destructor closes everything and joins.
#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zzz::test {

template <class Server = httplib::Server>
class HttpPeer {
 public:
  template <class... Args>
  explicit HttpPeer(Args&&... args) : server(std::forward<Args>(args)...) {
    // The peer's 5 s default also bounds a TLS handshake: a client slowed by
    // the sanitizers on a loaded machine was cut off mid-handshake.
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
  }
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

class RawPeer {
 public:
  // Listening when made (raises std::runtime_error when no loopback port can
  // be bound); `auto peer = RawPeer::Closing();`.
  static RawPeer Answering(std::string bytes) { return RawPeer(Reply::Answer, std::move(bytes)); }
  static RawPeer Closing() { return RawPeer(Reply::Close, ""); }
  static RawPeer Silent() { return RawPeer(Reply::Hold, ""); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  ~RawPeer();

  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The heads read so far, in the order the connections came. A head is kept
  // before the peer answers, so a client that has its answer finds its
  // request here.
  std::vector<std::string> Requests() const;

 private:
  enum class Reply { Answer, Close, Hold };
  RawPeer(Reply reply, std::string answer);
  void Serve();
  // Remembers an accepted connection; false once the peer is going.
  bool Track(int fd);
  void Forget(int fd);

  const Reply reply_;
  const std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex m_;
  bool stopping_ = false;
  std::vector<int> open_;  // connections not closed yet
  std::vector<std::string> requests_;
  std::thread thread_;  // last: started once the members above exist
};

}  // namespace zzz::test
