#pragma once
// The "path" values every route that takes one (media, info, cover, lyrics,
// decoded) refuses with 400 {"error":"invalid path"} before it touches the
// disk: one table, so that no route's tests lack a case another's have.
#include <string>
#include <vector>

namespace refused {

inline const std::vector<std::string> kInvalidPaths = {
    "",
    "/etc/passwd",
    "%2Fetc%2Fpasswd",
    "%5Cetc%5Cpasswd",
    "..%2Fsecret.mp3",
    "%2e%2e/secret.mp3",
    "%2E%2E/secret.mp3",
    "...%2Fsecret.mp3",
    "Live/..%2F..%2F..%2Fsecret.mp3",
    "Live/%2e%2e/%2e%2e/secret.mp3",
    "Live%5C..%5C..%5Csecret.mp3",
    "..%5C..%5Csecret.mp3",
    "%5C%5C127.0.0.1%5Cc%24%5Csecret.mp3",
    "//127.0.0.1/c$/secret.mp3",
    "C:%5Csecret.mp3",
    "C%3A/secret.mp3",
    "Z:secret.mp3",
    "song.mp3:stream",
    "song.mp3%3A%3A%24DATA",
    "song%00.mp3",
    "song%0A.mp3",
    "song%1F.mp3",
    std::string(701, 'a'),
};

}  // namespace refused
