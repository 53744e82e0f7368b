#include "track/taglib_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "service/file_read.h"

namespace {

constexpr std::size_t kWindow = 8192;
// No tag, picture or atom that TagLib reads whole comes near this; a longer
// block is a corrupt header's claim, and is answered as the end of the file.
constexpr std::uint64_t kMaxBlock = std::uint64_t{128} << 20;

}  // namespace

PlatformStream::PlatformStream(FileHandle file) : file_(file) { size_ = current_size(); }

PlatformStream::~PlatformStream() { platform().close_file(file_); }

// Only used by TagLib to guess a file type from its name, which this adapter
// never asks it to do: the type comes from the listed kind.
TagLib::FileName PlatformStream::name() const { return ""; }

long PlatformStream::current_size() {
  std::uint64_t size = 0;
  if (!platform().file_size(file_, size)) {
    failed_ = true;
    return 0;
  }
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<long>::max());
  return static_cast<long>(size < kMost ? size : kMost);
}

bool PlatformStream::changed() { return current_size() != size_; }

std::size_t PlatformStream::read_at(long offset, char* to, std::size_t length) {
  if (offset < 0 || !platform().seek_file(file_, static_cast<std::uint64_t>(offset))) {
    failed_ = true;
    return 0;
  }
  std::size_t got = 0;
  // Short when the file shrank meanwhile; a read that fails taints the whole.
  if (!read_up_to(file_, to, length, got)) failed_ = true;
  return got;
}

// A length read from a corrupt or crafted header can be anything, up to the
// 64 bits of `unsigned long` on Linux: it is never narrowed before it is
// bounded. The block never asks for more than the file held when it was
// opened, nor for more than kMaxBlock, so no allocation outgrows the file and
// no read outgrows its allocation.
TagLib::ByteVector PlatformStream::readBlock(unsigned long length) {
  if (position_ >= size_ || length == 0) return TagLib::ByteVector();
  const auto available = static_cast<std::uint64_t>(size_ - position_);
  const std::uint64_t asked = std::min<std::uint64_t>(length, available);
  if (asked > kMaxBlock) return TagLib::ByteVector();
  const auto wanted = static_cast<std::size_t>(asked);
  const std::size_t window_offset = static_cast<std::size_t>(position_ - window_start_);
  const bool in_window = position_ >= window_start_ && window_offset <= window_.size() &&
                         wanted <= window_.size() - window_offset;
  TagLib::ByteVector block;
  if (in_window) {
    block.setData(window_.data() + window_offset, static_cast<unsigned int>(wanted));
  } else if (wanted < kWindow) {
    const auto fill = static_cast<std::size_t>(std::min<std::uint64_t>(available, kWindow));
    window_.resize(fill);
    window_.resize(read_at(position_, window_.data(), fill));
    window_start_ = position_;
    const std::size_t n = std::min(wanted, window_.size());
    block.setData(window_.data(), static_cast<unsigned int>(n));
  } else {
    block.resize(static_cast<unsigned int>(wanted));
    block.resize(static_cast<unsigned int>(read_at(position_, block.data(), block.size())));
  }
  position_ += static_cast<long>(block.size());
  return block;
}

void PlatformStream::seek(long offset, Position from) {
  long base = 0;
  if (from == Current) base = position_;
  if (from == End) base = size_;
  // TagLib seeks before the start only on corrupt input; stay at the start.
  long target = 0;
  if (__builtin_add_overflow(base, offset, &target)) {
    target = offset < 0 ? 0 : std::numeric_limits<long>::max();
  }
  position_ = target < 0 ? 0 : target;
}
