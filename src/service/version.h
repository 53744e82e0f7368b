#pragma once

// The version of the shipped build.
inline constexpr char kReleaseVersion[] = "1.5.0";

// The one service version: reported by the liveness probe and compared by the
// self-update. It is kReleaseVersion in every build but the test builds that
// stand in for another release (version.cpp).
extern const char* const kServiceVersion;

// The Debian source version of each third-party library linked in, as one
// line a script can look for in the executable:
// "tessavin-third-party: taglib taglib 1.13-2+deb12u1, ...".
extern const char kThirdPartySources[];
