#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/host.h"

namespace {

// Every connection holds a descriptor until it is served or timed out. Under
// the common soft limit of 1,024 a crowd of slow clients would leave none for
// the next connection, a ping included, long before threads or memory run
// out; the hard limit is what this user may have, so take all of it.
void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Start-up writes its lines to descriptor 2. Started with it closed, the
// first file or socket opened would take that number and receive them, so
// each of the three standard descriptors that is closed gets /dev/null.
void keep_standard_descriptors_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

}  // namespace

// Arguments are ignored. Start-up says on standard error what it did and
// what went wrong (app/host.cpp).
int main() {
  keep_standard_descriptors_open();
  // Sends use MSG_NOSIGNAL; this also covers any other write to a closed peer.
  std::signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();
  return service_entry();
}
