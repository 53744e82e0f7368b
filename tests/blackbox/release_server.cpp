/*
 * Starts the release host as a python3 child process, with its script, ports, certificate and key
 * taken from environment variables, and stops it through the pid kept in the struct.
 */
#include "release_server.h"

#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace blackbox {

ReleaseServer::ReleaseServer(const std::filesystem::path& root, bool https) {
  // The variable holds two whitespace-separated ports, plain http first; without https the second
  // is read but never passed.
  std::istringstream ports(env("TESSAVIN_RELEASE_PORTS"));
  std::string http_port, https_port;
  ports >> http_port >> https_port;
  std::vector<std::string> argv = {"/usr/bin/python3", env("TESSAVIN_RELEASE_SERVER"),
                                   root.string(), http_port};
  if (https) {
    // The https port, certificate and key go after the http port on the script's command line.
    argv.insert(argv.end(), {https_port, env("TESSAVIN_RELEASE_CERT"), env("TESSAVIN_RELEASE_KEY")});
  }
  // It prints one line once both ports listen.
  pid = start_until_ready(argv, (root / "server-errors.txt").string(), milliseconds(20000));
}

void ReleaseServer::stop() { stop_process(pid); }

}  // namespace blackbox
