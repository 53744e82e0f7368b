// Process and thread operations on POSIX.
#include <malloc.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "service/binding.h"
#include "text/utf.h"

// readlink does not end the text with a NUL, so its count gives the length; an error (-1), an
// empty result or one that fills the whole buffer (possibly truncated) all give an empty path.
WideString native::executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return utf8_to_utf16(std::string(buffer, static_cast<std::size_t>(n)));
}

std::uint32_t native::current_thread_id() {
  return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

void native::sleep_ms(unsigned milliseconds) {
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

std::uint64_t native::monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Whole seconds become milliseconds and the nanoseconds are cut to whole milliseconds: 3 s and
  // 2,500,000 ns give 3002.
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec / 1000000);
}

void native::release_free_memory() { malloc_trim(0); }

void native::report(const Utf8String& line) {
  // One write, so that lines of two threads never interleave.
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}
