#include "service/atomic_write.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "service/platform.h"

namespace {
// On Windows a file cannot be replaced while someone has it open: a reader of
// the same document, or another program such as a virus scanner. Such holds
// are brief, so the move is tried again for about half a second.
constexpr int kMoveAttempts = 20;
constexpr unsigned kMoveRetryMs = 25;

std::mutex g_file_lock;
std::atomic<std::uint32_t> g_temp_counter{0};

WideString decimal16(std::uint32_t value) {
  WideString digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}
}  // namespace

bool begin_atomic_write(const WideString& file_path, AtomicWrite& write) {
  const PlatformOps& os = platform();
  // The thread id and a process-wide counter keep concurrent writers of the
  // same target from sharing a temporary file.
  const std::uint32_t n = ++g_temp_counter;
  write.target = file_path;
  write.temp =
      file_path + u"." + decimal16(os.current_thread_id()) + u"." + decimal16(n) + u".tmp";
  write.file = os.create_for_write(write.temp);
  return write.file != kNoFile;
}

bool append_atomic_write(AtomicWrite& write, const char* data, std::size_t length) {
  return write.file != kNoFile &&
         (length == 0 || platform().write_file(write.file, data, length));
}

void abandon_atomic_write(AtomicWrite& write) {
  if (write.file == kNoFile) return;
  const PlatformOps& os = platform();
  os.flush_file(write.file);
  os.close_file(write.file);
  write.file = kNoFile;
  os.delete_file(write.temp);
}

bool commit_atomic_write(AtomicWrite& write) {
  if (write.file == kNoFile) return false;
  const PlatformOps& os = platform();
  os.flush_file(write.file);
  os.close_file(write.file);
  write.file = kNoFile;
  // Writers fill their temporary files side by side; only the moves take
  // turns.
  std::lock_guard<std::mutex> lock(g_file_lock);
  for (int attempt = 1; attempt <= kMoveAttempts; ++attempt) {
    if (os.move_replace(write.temp, write.target)) return true;
    if (attempt < kMoveAttempts) os.sleep_ms(kMoveRetryMs);
  }
  os.delete_file(write.temp);
  return false;
}

bool write_file_atomic(const WideString& file_path, const Utf8String& bytes) {
  AtomicWrite write;
  if (!begin_atomic_write(file_path, write)) return false;
  if (!append_atomic_write(write, bytes.data(), bytes.size())) {
    abandon_atomic_write(write);
    return false;
  }
  return commit_atomic_write(write);
}
