#pragma once
// A short digest of a text, for names and ids made from it (not for
// anything an attacker may want to collide: it is not a secure hash).
#include <cstdint>
#include <string_view>

// FNV-1a, 64 bits.
inline std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}
