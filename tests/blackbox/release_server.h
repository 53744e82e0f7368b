#pragma once
// The stand-in release host of the self-update's round trip
// (release_server.py), run for one test: by the update and installer suites.
#include <sys/types.h>

#include <filesystem>

namespace blackbox {

struct ReleaseServer {
  pid_t pid = -1;
  // Serves `root` on the ports of TESSAVIN_RELEASE_PORTS: plain http on the
  // first, and https on the second with `https`. Its errors go to
  // root/server-errors.txt. Returns once both ports listen.
  ReleaseServer(const std::filesystem::path& root, bool https);
  ~ReleaseServer() { stop(); }
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;
  bool running() const { return pid > 0; }
  void stop();
};

}  // namespace blackbox
