/*
 * A background thread takes one connection at a time: it accepts, reads the head, records it, then
 * replies, closes or holds. The destructor runs on the owner's thread and stops that loop by
 * shutting the sockets down. One mutex guards what both sides touch: the stop flag, the open
 * descriptors and the recorded heads.
 */
#include "support/HttpPeer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace zzz::test {

RawPeer::RawPeer(Reply reply, std::string answer) : reply_(reply), answer_(std::move(answer)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free one; getsockname reads it back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("RawPeer: no loopback port to listen on");
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

RawPeer::~RawPeer() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
    // Wakes the accept and any read that waits on a client.
    shutdown(listener_, SHUT_RDWR);
    // Only shut down here: closing now could free a number the thread still uses.
    for (int fd : open_) shutdown(fd, SHUT_RDWR);
  }
  thread_.join();
  for (int fd : open_) close(fd);
  close(listener_);
}

std::vector<std::string> RawPeer::Requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

// Flag and list share one lock, so a new connection is either refused or seen by the destructor's
// shutdown.
bool RawPeer::Track(int fd) {
  std::lock_guard lock(m_);
  if (stopping_) return false;
  open_.push_back(fd);
  return true;
}

void RawPeer::Forget(int fd) {
  std::lock_guard lock(m_);
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
}

void RawPeer::Serve() {
  for (;;) {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    if (!Track(c)) {
      close(c);
      return;
    }
    std::string head;
    char buf[4096];
    // Searches the whole head, since the blank line may arrive split over two reads.
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(m_);
      requests_.push_back(head);
    }
    if (reply_ == Reply::Hold) continue;  // closed by the destructor
    // A client that has gone already must not end the test with SIGPIPE.
    if (reply_ == Reply::Answer) (void)!send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    // Forgotten before closing, or the destructor could hit a reused number.
    Forget(c);
    close(c);
  }
}

}  // namespace zzz::test
