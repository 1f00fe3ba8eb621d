/*
 * Keeps at most one server in file-level state and swaps ZZZ_DB_PORT to its port while it runs, so
 * a start and its stop must pair up.
 */
#include "support/SmallPacketServer.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "support/TestPeers.h"

namespace zzz::test {

namespace {

std::unique_ptr<MariaDbPeer> server;
std::optional<std::string> saved_port;  // the process's ZZZ_DB_PORT before the server

}  // namespace

bool StartSmallPacketServer(std::string& error) {
  // Restores the port first, so a second start saves the original and not the earlier small
  // server's.
  StopSmallPacketServer();
  auto started = std::make_unique<MariaDbPeer>();
  // Durability traded for speed, as the shared test server does.
  if (!started->Start({"--max-allowed-packet=" + std::to_string(kSmallPacketBytes), "--innodb-doublewrite=0",
                       "--innodb-flush-log-at-trx-commit=0", "--innodb-file-per-table=0", "--sync-frm=0"},
                      error))
    return false;
  const char* port = std::getenv("ZZZ_DB_PORT");
  // Copied before setenv can invalidate the pointer; an unset variable is saved as "", and
  // stopping unsets it again.
  saved_port = port ? port : "";
  setenv("ZZZ_DB_PORT", std::to_string(started->port()).c_str(), 1);
  server = std::move(started);
  return true;
}

void StopSmallPacketServer() {
  if (!server) return;
  if (saved_port && !saved_port->empty())
    setenv("ZZZ_DB_PORT", saved_port->c_str(), 1);
  else
    unsetenv("ZZZ_DB_PORT");
  saved_port.reset();
  server.reset();
}

}  // namespace zzz::test
