#pragma once
// The library index file's checksum line, made as a forger (or another
// build) would, so that a test can plant a file that passes it.
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string with_checksum(const std::string& body) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (const unsigned char c : body) hash = (hash ^ c) * 1099511628211ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return body + "checksum " + hex + "\n";
}
