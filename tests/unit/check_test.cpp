/*
 * Runs self_update_thread, the whole update check, against a fake HTTP layer, and judges each run
 * by the log file it writes, the URLs it asked for, the file it installed and the exit codes it
 * asked for. The Check fixture points the service directories at a temporary folder and sets the
 * update ops to the Windows exe in a build that takes unsigned releases from loopback; each test
 * changes those ops before it runs the check. A check asks for the manifest through three
 * proxy-prefixed URLs and then the direct one, and fetches the chosen release through those same
 * four routes, in that order, until one of them gives a usable file. SignedCheck turns this into a
 * keyed Linux build, so manifests must carry valid signatures and files must match their digests.
 */
#include "update/check.h"

#include <gtest/gtest.h>

#include "environment.h"
#include "fake_update.h"
#include "release_keys.h"
#include "service/paths.h"
#include "temp_dir.h"
#include "update/install.h"
#include "update/release_location.h"

namespace {

TEST(IsNewerVersion, ComparesNumericComponents) {
  const struct {
    const char* candidate;
    bool newer;
  } cases[] = {
      {"1.5.1", true},       {"1.10.0", true},      {"v1.6.0", true},
      {"1.6", true},         {"2", true},           {"1.5.0.1", true},
      {"1.5.0-rc2", true},   {"1.5.0", false},      {"1.5", false},
      {"01.005.000", false}, {"1.5.0-beta", false}, {"1.4.99", false},
      {"", false},           {"abc", false},        {"1.5.0.0.0.0.0.0.1", false},
      {"１.６", false},  // full-width digits are not ASCII digits
      {"1.5.0.0.0.0.0.1", true},
      {"1.99999999999999999999999", true},  // past 64 bits: the largest, never wrapped
  };
  // Every row compares against 1.5.0. The rows 1.5.0.0.0.0.0.1 (expected newer) and
  // 1.5.0.0.0.0.0.0.1 (expected not newer) show that a 1 in the eighth place counts but the same 1
  // in the ninth place is not seen.
  for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.candidate, "1.5.0"), c.newer) << c.candidate;
  EXPECT_FALSE(is_newer_version("1.5.0", "1.6.0"));
  EXPECT_TRUE(is_newer_version("1.6.0", "1.5.9.9"));
}

// A release on loopback, where test builds may take unsigned files from.
const Utf8String kRelease = "http://127.0.0.1:8/r/TessavinServer-new";
// This is the key of the Windows exe's entry in the manifest. The Linux build looks up kLinuxEntry
// instead and ignores this entry, as TheLinuxBuildReadsItsOwnEntry shows.
const Utf8String kExeEntry = "tessavin-server";
const Utf8String kLinuxEntry = "tessavin-server-linux-x86_64";

// The check as the exe runs it (its entry, PE files), in a test build that
// takes unsigned releases from loopback unless a test says otherwise.
class Check : public ::testing::Test {
 protected:
  // This is the service directory, where the log and any installed executable land. reset()
  // empties it between the cases of one test.
  TempDir dir;
  // Holds the ops the check reads: public key, unsigned switch, platform, manifest key, executable
  // kind, HTTP getter and switch-off lookup. Tests set these fields before each self_update_thread
  // call.
  UpdateOverride update;
  // The shared fake behind the ops. responses maps a URL to its answer, requested lists each URL
  // asked for in order, exits lists the exit codes asked for, and timeouts lists the timeouts
  // passed.
  FakeUpdate& fake = fake_update();

  // The service directories must point into dir before any check runs, so the log and installed
  // file are written there. Clearing the key and turning the unsigned switch on gives the build
  // that OnlyTheUnsignedTestBuildInstallsAnUnsignedRelease expects to install from loopback.
  void SetUp() override {
    set_service_directories(dir.path.u16string());
    update.ops.release_public_key = "";
    update.ops.unsigned_test_updates = true;
    as_platform("windows-x86_64", kExeEntry.c_str(), ExecutableKind::pe_x86_64);
  }
  // Sets the three ops that together describe one build: its platform name, the manifest key it
  // reads, and the executable header a downloaded file must carry.
  void as_platform(const char* name, const char* entry, ExecutableKind kind) {
    update.ops.platform_name = name;
    update.ops.manifest_entry = entry;
    update.ops.executable_kind = kind;
  }
  // Answers only the direct manifest URL, so the three proxy routes stay silent and the check gets
  // its manifest from the last route it tries.
  void serve_manifest(const Utf8String& manifest) {
    fake.responses[kManifestUrl] = ok_body(manifest);
  }
  // Reads the log the check wrote. log_holding builds the exact expected text: a header with
  // version 1.5.0, the version this build runs as, then one message, each ending in CRLF. That is
  // why a manifest at 1.5.0 reads as up to date.
  std::string log() const { return read_file(dir.path / "TessavinServer-update.txt"); }
  static std::string log_holding(const std::string& message) {
    return "TessavinServer 1.5.0\r\n" + message + "\r\n";
  }
  bool requested(const Utf8String& url) const {
    return std::find(fake.requested.begin(), fake.requested.end(), url) != fake.requested.end();
  }
  // Reads the file written under the ops' new_executable_name, converting that name to a wide
  // path.
  Utf8String installed() const {
    return read_file(dir.path / std::filesystem::path(WideString(update.ops.new_executable_name)));
  }
  // Prefixes url with one proxy prefix. Only indices 0 to 2 are used here, and the check tries
  // them before the direct URL.
  static Utf8String via(int proxy, const Utf8String& url) { return kProxyPrefixes[proxy] + url; }
  // Lists the four routes in the order the check asks them: proxy 0, 1, 2, then direct.
  // SignedCheck compares whole request lists against this order.
  static std::vector<Utf8String> all_four(const Utf8String& url) {
    return {via(0, url), via(1, url), via(2, url), url};
  }
  // Lets one test run several cases. It drops the fake's answers, requests and exits and recreates
  // an empty service directory, so no case sees an earlier case's log or file. update.ops is left
  // as it was, so each case sets its own key and switch.
  void reset() {
    fake.responses.clear();
    fake.requested.clear();
    fake.exits.clear();
    std::filesystem::remove_all(dir.path);
    std::filesystem::create_directories(dir.path);
  }
};

// Each row is one way the check can end, paired with the one message it must log. Rows that
// download make eight requests, four for the manifest and four for a release that no route serves;
// the other rows stop after the four manifest requests. The rows show that the entry must be an
// object under the exe's own key, that a top-level version or url does not count, and that an
// older version also reads as up to date.
TEST_F(Check, EachEndOfTheCheckLeavesItsMessage) {
  const struct {
    const char* manifest;  // nullptr: not fetched
    const char* message;
    bool downloads;
  } cases[] = {
      {nullptr, "检查更新失败：无法获取 manifest.json，继续使用当前版本。", false},
      {R"({"other":{"version":"9"}})", "检查更新失败：清单里没有 tessavin-server。", false},
      {R"({"tessavin-server":"1.6.0"})", "检查更新失败：清单里没有 tessavin-server。", false},
      {R"({"tessavin-server-linux-x86_64":{"version":"9"}})",
       "检查更新失败：清单里没有 tessavin-server。", false},
      {R"({"tessavin-server":{"url":"x"},"version":"9"})", "检查更新失败：清单缺少版本号。", false},
      {R"({"tessavin-server":{"version":"1.5.0"}})", "已是最新版本（1.5.0）。", false},
      {R"({"tessavin-server":{"version":"1.4.0","url":"u"}})", "已是最新版本（1.4.0）。", false},
      {R"({"tessavin-server":{"version":""}})", "已是最新版本（）。", false},
      {R"({"tessavin-server":{"version":"1.6.0","url":""}})",
       "发现新版本 1.6.0，但清单缺少下载地址。", false},
      {R"({"tessavin-server":{"version":"1.6.0"},"url":"http://127.0.0.1:8/r/TessavinServer-new"})",
       "发现新版本 1.6.0，但清单缺少下载地址。", false},
      {R"({"tessavin-server":{"version":"1.6.0","url":"http://127.0.0.1:8/r/TessavinServer-new"}})",
       "下载新版本失败，继续使用当前版本。", true},
  };
  for (const auto& c : cases) {
    // Without this, the previous row's manifest and log would still be in place.
    reset();
    if (c.manifest) serve_manifest(c.manifest);
    // Runs the whole check on this thread and returns when it ends, so the log can be read
    // straight after.
    self_update_thread(nullptr);
    EXPECT_EQ(log(), log_holding(c.message)) << c.message;
    EXPECT_EQ(fake.requested.size(), c.downloads ? 8u : 4u) << c.message;
    EXPECT_EQ(requested(kRelease), c.downloads) << c.message;
    // No row ends in an install, so no exit may be asked for.
    EXPECT_TRUE(fake.exits.empty());
  }
}

// The Linux build reads an entry of its own and names it when it is missing.
TEST_F(Check, TheLinuxBuildReadsItsOwnEntry) {
  as_platform("linux-x86_64", kLinuxEntry.c_str(), ExecutableKind::elf_x86_64);
  // Only the exe's entry is served. The Linux build reports its own key as missing even though a
  // newer version is listed under the other key.
  serve_manifest(R"({"tessavin-server":{"version":"9","url":"http://127.0.0.1:8/x"}})");
  self_update_thread(nullptr);
  EXPECT_EQ(log(), log_holding("检查更新失败：清单里没有 tessavin-server-linux-x86_64。"));
  serve_manifest(
      R"({"tessavin-server":{"version":"9"},"tessavin-server-linux-x86_64":{"version":"1.5"}})");
  // With both entries present, the Linux build reads only its own. Its 1.5 equals 1.5.0, so it is
  // up to date despite the 9 under the exe's key.
  self_update_thread(nullptr);
  EXPECT_EQ(log(), log_holding("已是最新版本（1.5）。"));
}

// This is the path to success: the digest matches the served package and the package carries a PE
// header, so the check writes the file, logs the restart and asks to exit with code 0.
TEST_F(Check, ANewerBuildIsDownloadedVerifiedAndInstalled) {
  serve_manifest(
      R"({"tessavin-server":{"version":"1.6.0","url":"http://127.0.0.1:8/r/TessavinServer-new",)"
      R"("sha256":")" +
      test_keys::kWindowsDigest + R"("}})");
  fake.responses[kRelease] = ok_body(test_keys::kWindowsPackage);
  self_update_thread(nullptr);
  // The last HTTP call, the release download, is given a timeout of 60000.
  EXPECT_EQ(fake.timeouts.back(), 60000u);
  EXPECT_EQ(installed(), test_keys::kWindowsPackage);
  EXPECT_EQ(fake.exits, std::vector<int>{0});
  EXPECT_EQ(log(), log_holding("新版本 1.6.0 已下载，正在重启…"));
}

// If the manifest's digest is not the package's, the check must stop before writing anything. Only
// the log may remain, and no exit may be asked for.
TEST_F(Check, AWrongDigestLeavesNothingButTheLog) {
  serve_manifest(
      R"({"tessavin-server":{"version":"2.0","url":"http://127.0.0.1:8/r/TessavinServer-new",)"
      R"("sha256":"0000000000000000000000000000000000000000000000000000000000000000"}})");
  fake.responses[kRelease] = ok_body(test_keys::kWindowsPackage);
  self_update_thread(nullptr);
  EXPECT_EQ(log(), log_holding("下载文件的 SHA-256 校验失败，放弃本次更新。"));
  // The listing holds only the log, so no partial or temporary download was left behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"TessavinServer-update.txt"});
  EXPECT_TRUE(fake.exits.empty());
}

// What each kind of build does with a newer, unsigned manifest served from
// loopback: only the test build made to take unsigned files installs it.
TEST_F(Check, OnlyTheUnsignedTestBuildInstallsAnUnsignedRelease) {
  // Rows vary the key, the unsigned switch and where the release lives. With a key set, the
  // unsigned manifest counts as no manifest at all, even when the switch is on, so the key
  // overrides the switch. Without a key, the switch lets only a loopback release in; anywhere else
  // the newer version is only reported.
  const struct {
    const char* kind;
    const char* key;
    bool unsigned_test;
    const char* url;
    const char* message;
  } cases[] = {
      {"keyless default build", "", false, "http://127.0.0.1:8/r/TessavinServer-new",
       "发现新版本 9.9.9，但这个构建无法校验更新，不会自动安装。"},
      {"test build, release on loopback", "", true, "http://127.0.0.1:8/r/TessavinServer-new",
       "新版本 9.9.9 已下载，正在重启…"},
      {"test build, release elsewhere", "", true, "https://example.org/r/TessavinServer-new",
       "发现新版本 9.9.9，但这个构建无法校验更新，不会自动安装。"},
      {"keyed build", test_keys::kPublicKeyA.c_str(), false,
       "http://127.0.0.1:8/r/TessavinServer-new",
       "检查更新失败：无法获取 manifest.json，继续使用当前版本。"},
      {"keyed build with the test switch too", test_keys::kPublicKeyA.c_str(), true,
       "http://127.0.0.1:8/r/TessavinServer-new",
       "检查更新失败：无法获取 manifest.json，继续使用当前版本。"},
  };
  for (const auto& c : cases) {
    reset();
    update.ops.release_public_key = c.key;
    update.ops.unsigned_test_updates = c.unsigned_test;
    const Utf8String url = c.url;
    serve_manifest(R"({"tessavin-server":{"version":"9.9.9","url":")" + url + R"("}})");
    fake.responses[url] = ok_body(test_keys::kWindowsPackage);
    self_update_thread(nullptr);
    // Whether a row installs is read from its message, since only the install message holds the
    // restarting phrase. This keeps each row to one expectation.
    const bool installs = Utf8String(c.message).find("正在重启") != Utf8String::npos;
    EXPECT_EQ(log(), log_holding(c.message)) << c.kind;
    // A build that refuses a release must not even fetch it.
    EXPECT_EQ(requested(url), installs) << c.kind;
    EXPECT_EQ(fake.exits, installs ? std::vector<int>{0} : std::vector<int>{}) << c.kind;
    if (!installs) {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"TessavinServer-update.txt"}) << c.kind;
    }
  }
}

// Whatever the build, a file that is not an executable for this platform is
// passed over as if that source had not answered.
TEST_F(Check, AFileWithTheWrongHeaderIsPassedOverForTheNextSource) {
  serve_manifest(
      R"({"tessavin-server":{"version":"1.6.0","url":"http://127.0.0.1:8/r/TessavinServer-new"}})");
  // Proxy 0 serves a shell script and proxy 1 an ELF build, and neither is a PE file. Both are
  // skipped as if silent, proxy 2's PE package is installed, and the direct route is never asked.
  fake.responses[via(0, kRelease)] = ok_body("#!/bin/sh\necho owned\n");
  fake.responses[via(1, kRelease)] = ok_body(test_keys::kPackage);  // ELF: the other platform
  fake.responses[via(2, kRelease)] = ok_body(test_keys::kWindowsPackage);
  self_update_thread(nullptr);
  EXPECT_EQ(installed(), test_keys::kWindowsPackage);
  EXPECT_FALSE(requested(kRelease));

  // Now every route serves the ELF package. No route gives a PE file, so the check gives up with
  // the wrong-platform message and writes nothing.
  reset();
  serve_manifest(
      R"({"tessavin-server":{"version":"1.6.0","url":"http://127.0.0.1:8/r/TessavinServer-new"}})");
  for (const Utf8String& url : all_four(kRelease))
    fake.responses[url] = ok_body(test_keys::kPackage);
  self_update_thread(nullptr);
  EXPECT_EQ(log(), log_holding("下载的文件不是本平台的可执行文件，放弃本次更新。"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"TessavinServer-update.txt"});
  EXPECT_TRUE(fake.exits.empty());
}

// Every source is asked, and the highest version any of them offers counts.
TEST_F(Check, AnOlderManifestFromTheFirstSourceDoesNotHoldBackANewerOne) {
  // Proxy 0 offers 1.5.0, proxies 1 and 2 offer 1.6.0 and 1.7.0, and the direct route offers
  // 1.6.5. The highest offer, 1.7.0, is the only one fetched. Its file is served only on the
  // direct URL, so via(0, …b) is its first download attempt.
  fake.responses[via(0, kManifestUrl)] = ok_body(R"({"tessavin-server":{"version":"1.5.0"}})");
  fake.responses[via(1, kManifestUrl)] =
      ok_body(R"({"tessavin-server":{"version":"1.6.0","url":"http://127.0.0.1:8/a"}})");
  fake.responses[via(2, kManifestUrl)] =
      ok_body(R"({"tessavin-server":{"version":"1.7.0","url":"http://127.0.0.1:8/b"}})");
  serve_manifest(R"({"tessavin-server":{"version":"1.6.5","url":"http://127.0.0.1:8/c"}})");
  fake.responses["http://127.0.0.1:8/b"] = ok_body(test_keys::kWindowsPackage);
  self_update_thread(nullptr);
  EXPECT_EQ(log(), log_holding("新版本 1.7.0 已下载，正在重启…"));
  // Proxy 0 was asked for 1.7.0's file but never for 1.6.0's, so lower offers are never
  // downloaded.
  EXPECT_TRUE(requested(via(0, "http://127.0.0.1:8/b")));
  EXPECT_FALSE(requested(via(0, "http://127.0.0.1:8/a")));
}

// Throws std::bad_alloc on every call, so the check's very first request fails with the exception
// that running out of memory raises.
HttpOutcome throwing_get(const WideString&, std::uint32_t, const HttpResponseSink&) {
  throw std::bad_alloc();
}

// Running out of memory on the update thread ends the check, not the service.
TEST_F(Check, AnExceptionEndsOnlyTheCheck) {
  // Every request now goes through throwing_get. The check must catch the exception, log its
  // general error message and return without asking for an exit.
  update.ops.http_get_once = throwing_get;
  self_update_thread(nullptr);
  EXPECT_EQ(log(), log_holding("检查更新时出错，继续使用当前版本。"));
  EXPECT_TRUE(fake.exits.empty());
}

// With the fake's switch-off set, the check must return before any request and before creating the
// log, leaving the directory empty.
TEST_F(Check, SwitchedOffMeansNoRequestAndNoLog) {
  fake.off = true;
  serve_manifest(R"({"tessavin-server":{"version":"9"}})");
  self_update_thread(nullptr);
  EXPECT_TRUE(fake.requested.empty());
  EXPECT_TRUE(dir.names().empty());
}

// The platform's own lookup: only the variable's presence counts.
TEST_F(Check, TheSwitchOffVariableCountsWhateverItsValue) {
  // Uses the platform's lookup in place of the fake's, so the process environment decides.
  update.ops.switched_off = native_update_ops().switched_off;
  serve_manifest(R"({"tessavin-server":{"version":"9"}})");
  for (const char* value : {"", "0", "false", "1"}) {
    set_environment("ZELVO_NO_SELF_UPDATE", value);
    self_update_thread(nullptr);
    EXPECT_TRUE(fake.requested.empty()) << '"' << value << '"';
    EXPECT_TRUE(dir.names().empty()) << '"' << value << '"';
  }
  // Removing the variable also keeps it from switching off later tests in the same process. The
  // check then runs: four manifest requests, and since the entry at 9 has no url, the newer
  // version is only reported.
  set_environment("ZELVO_NO_SELF_UPDATE", nullptr);
  self_update_thread(nullptr);
  EXPECT_EQ(fake.requested.size(), 4u);
  EXPECT_EQ(log(), log_holding("发现新版本 9，但清单缺少下载地址。"));
}

// A keyed Linux build: every source is judged, and one that gives a manifest
// not signed for this platform with that key, or a file other than the
// signed one, counts as not having answered.
class SignedCheck : public Check {
 protected:
  // The base SetUp runs first, for the directory and the defaults, and is then overridden: key A
  // is set, the unsigned switch is off and the platform is Linux. So each manifest must be signed
  // with key A for the Linux entry.
  void SetUp() override {
    Check::SetUp();
    update.ops.release_public_key = test_keys::kPublicKeyA.c_str();
    update.ops.unsigned_test_updates = false;
    as_platform("linux-x86_64", kLinuxEntry.c_str(), ExecutableKind::elf_x86_64);
  }
  // Builds one manifest entry as JSON. An empty digest or signature leaves that field out, which
  // the unsigned and digest-less rows below rely on. The defaults give 1.6.0 at kRelease with the
  // Linux package's digest.
  static Utf8String entry(const Utf8String& signature, const Utf8String& version = "1.6.0",
                          const Utf8String& digest = test_keys::kDigest,
                          const Utf8String& url = kRelease) {
    Utf8String entry = R"({"version":")" + version + R"(","url":")" + url + '"';
    if (!digest.empty()) entry += R"(,"sha256":")" + digest + '"';
    if (!signature.empty()) entry += R"(,"signature":")" + signature + '"';
    return entry + "}";
  }
  // Wraps one entry under the Linux key, the only key this build reads.
  static Utf8String manifest(const Utf8String& signature, const Utf8String& version = "1.6.0",
                             const Utf8String& digest = test_keys::kDigest) {
    return R"({"tessavin-server-linux-x86_64":)" + entry(signature, version, digest) + "}";
  }
  static Utf8String good_manifest() { return manifest(test_keys::kSignatureA); }
  // Returns the URLs asked for after the first skip requests. With skip 4, these are the downloads
  // that follow the four manifest requests.
  std::vector<Utf8String> requested_after(std::size_t skip) const {
    return {fake.requested.begin() + static_cast<long>(skip), fake.requested.end()};
  }
};

TEST_F(SignedCheck, GoesOnPastBadManifestsAndWrongFilesToTheFirstHonestSource) {
  // Proxy 0's manifest is signed with another key and counts as silent, while proxy 1's is good.
  // The download then passes over proxy 0's script and proxy 1's ELF with the wrong contents, and
  // installs proxy 2's package.
  fake.responses[via(0, kManifestUrl)] = ok_body(manifest(test_keys::kSignatureB));
  fake.responses[via(1, kManifestUrl)] = ok_body(good_manifest());
  fake.responses[via(0, kRelease)] = ok_body("#!/bin/sh\nrm -rf ~\n");
  fake.responses[via(1, kRelease)] = ok_body(test_keys::kElfHeader + "another build");
  fake.responses[via(2, kRelease)] = ok_body(test_keys::kPackage);
  fake.responses[kRelease] = ok_body(test_keys::kElfHeader + "never asked for");
  self_update_thread(nullptr);
  // All four manifest routes are asked first, then downloads go through proxies 0 to 2 only,
  // because proxy 2's file is taken and the direct route is never reached.
  std::vector<Utf8String> expected = all_four(kManifestUrl);
  for (int i = 0; i < 3; ++i) expected.push_back(via(i, kRelease));
  EXPECT_EQ(fake.requested, expected);
  EXPECT_EQ(installed(), test_keys::kPackage);
  EXPECT_EQ(fake.exits, std::vector<int>{0});
  EXPECT_EQ(log(), log_holding("新版本 1.6.0 已下载，正在重启…"));
}

// Each row must be refused for a different reason: no signature, another key, a signature for the
// other platform, a malformed signature, a version changed after signing, no digest, the
// Linux-signed entry under the exe's key, or a body that is not JSON.
TEST_F(SignedCheck, AManifestNotSignedForThisPlatformWithTheKeyIsNeverTaken) {
  const struct {
    const char* what;
    Utf8String body;
  } bad[] = {
      {"unsigned", manifest("")},
      {"signed with another key", manifest(test_keys::kSignatureB)},
      {"signed for the other platform", manifest(test_keys::kSignatureAForWindows)},
      {"malformed signature", manifest("00")},
      {"version raised after signing", manifest(test_keys::kSignatureA, "9.9.9")},
      {"no digest", manifest(test_keys::kSignatureA, "1.6.0", "")},
      {"signed entry under the exe's name",
       R"({"tessavin-server":)" + entry(test_keys::kSignatureA) + "}"},
      {"not a manifest", "<html>mirror error</html>"},
  };
  for (const auto& b : bad) {
    // Every source gives the bad manifest; none is taken, and nothing else
    // is asked for.
    reset();
    for (const Utf8String& url : all_four(kManifestUrl)) fake.responses[url] = ok_body(b.body);
    // The release is served on the direct URL, so a manifest taken by mistake would show up as an
    // extra request.
    fake.responses[kRelease] = ok_body(test_keys::kPackage);
    self_update_thread(nullptr);
    EXPECT_EQ(fake.requested, all_four(kManifestUrl)) << b.what;
    EXPECT_EQ(log(), log_holding("检查更新失败：无法获取 manifest.json，继续使用当前版本。"))
        << b.what;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TessavinServer-update.txt"}) << b.what;
  }
  // The same manifest, properly signed, from the last source is taken.
  fake.responses[kManifestUrl] = ok_body(good_manifest());
  // The last row's bad answers still sit on the three proxies, so this run also shows that a good
  // direct manifest is found behind three bad ones.
  self_update_thread(nullptr);
  EXPECT_EQ(installed(), test_keys::kPackage);
}

// One manifest for both platforms: each build takes its own entry and file.
TEST_F(SignedCheck, AManifestForBothPlatformsGivesEachItsOwnFile) {
  // Each entry has its own signature, digest and URL. A build that took the other platform's entry
  // would request the other URL or install the other file.
  const Utf8String windows_url = "https://example.org/r/TessavinServer.exe";
  const Utf8String both =
      R"({"tessavin-server":)" +
      entry(test_keys::kWindowsSignatureA, "1.6.0", test_keys::kWindowsDigest, windows_url) +
      R"(,"tessavin-server-linux-x86_64":)" + entry(test_keys::kSignatureA) + "}";
  serve_manifest(both);
  fake.responses[kRelease] = ok_body(test_keys::kPackage);
  fake.responses[windows_url] = ok_body(test_keys::kWindowsPackage);
  self_update_thread(nullptr);
  EXPECT_EQ(installed(), test_keys::kPackage);
  EXPECT_FALSE(requested(windows_url));

  reset();
  serve_manifest(both);
  fake.responses[kRelease] = ok_body(test_keys::kPackage);
  fake.responses[windows_url] = ok_body(test_keys::kWindowsPackage);
  // Switching to the exe's platform while keeping key A makes the check take the Windows entry,
  // which is signed for Windows with key A.
  as_platform("windows-x86_64", kExeEntry.c_str(), ExecutableKind::pe_x86_64);
  self_update_thread(nullptr);
  EXPECT_EQ(installed(), test_keys::kWindowsPackage);
  EXPECT_FALSE(requested(kRelease));
}

// A validly signed release whose file is no executable for this platform
// (here the exe, signed for Linux by mistake) is never written.
TEST_F(SignedCheck, ASignedFileWithTheWrongHeaderIsNeverWritten) {
  // The Linux entry is validly signed with key A but carries the Windows package's digest, and
  // every route serves that package. Signature and digest pass, so only the header check stops it,
  // and only after all four routes have been tried.
  serve_manifest(manifest(test_keys::kWrongHeaderSignatureA, "1.6.0", test_keys::kWindowsDigest));
  for (const Utf8String& url : all_four(kRelease)) {
    fake.responses[url] = ok_body(test_keys::kWindowsPackage);
  }
  self_update_thread(nullptr);
  EXPECT_EQ(requested_after(4), all_four(kRelease));
  EXPECT_EQ(log(), log_holding("下载的文件不是本平台的可执行文件，放弃本次更新。"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"TessavinServer-update.txt"});
  EXPECT_TRUE(fake.exits.empty());
}

// The hold-back a hostile first proxy could do when only the first answer
// counted: an old signed manifest read as "up to date".
TEST_F(SignedCheck, AnOlderSignedManifestFirstDoesNotStopANewerOneLater) {
  // Proxies 0, 1 and 2 offer signed 1.5.0, 1.6.0 and 1.7.0, and the direct route offers 9.9.9
  // under 1.6.0's signature. The forged 9.9.9 is refused, so 1.7.0 is the highest valid offer and
  // the only one fetched.
  const Utf8String newer_url = "https://example.org/r/TessavinServer-1.7.0";
  fake.responses[via(0, kManifestUrl)] = ok_body(manifest(test_keys::kOlderSignatureA, "1.5.0"));
  fake.responses[via(1, kManifestUrl)] = ok_body(good_manifest());
  fake.responses[via(2, kManifestUrl)] = ok_body(
      R"({"tessavin-server-linux-x86_64":)" +
      entry(test_keys::kNewerSignatureA, "1.7.0", test_keys::kNewerDigest, newer_url) + "}");
  // A raised version is no signed one: it does not win.
  fake.responses[kManifestUrl] = ok_body(manifest(test_keys::kSignatureA, "9.9.9"));
  fake.responses[newer_url] = ok_body(test_keys::kNewerPackage);
  self_update_thread(nullptr);
  EXPECT_EQ(installed(), test_keys::kNewerPackage);
  EXPECT_EQ(log(), log_holding("新版本 1.7.0 已下载，正在重启…"));
  // Only the direct URL serves 1.7.0's file, so all four routes are asked for it.
  EXPECT_EQ(requested_after(4), all_four(newer_url));
}

// Rows separate the two failure messages. If any route answered with a file that failed the
// digest, the digest message is logged; only when no route answered at all is it the download
// failure. Every row tries all four routes and leaves only the log.
TEST_F(SignedCheck, OnlyWhenEverySourceFailsIsTheDownloadGivenUp) {
  const struct {
    const char* what;
    std::vector<const char*> bodies;  // per source; nullptr for no answer
    const char* message;
  } cases[] = {
      {"every file wrong", {"MZ a", "MZ b", "MZ c", "MZ d"}, install_message::kDigestFailed},
      {"one wrong, the rest silent",
       {nullptr, "MZ b", nullptr, nullptr},
       install_message::kDigestFailed},
      {"no answer at all", {nullptr, nullptr, nullptr, nullptr}, check_message::kDownloadFailed},
  };
  for (const auto& c : cases) {
    reset();
    fake.responses[kManifestUrl] = ok_body(good_manifest());
    for (std::size_t i = 0; i < 4; ++i) {
      // Index i of all_four pairs body i with route i, and a nullptr body leaves that route
      // unanswered.
      if (c.bodies[i]) fake.responses[all_four(kRelease)[i]] = ok_body(c.bodies[i]);
    }
    self_update_thread(nullptr);
    EXPECT_EQ(requested_after(4), all_four(kRelease)) << c.what;
    EXPECT_EQ(log(), log_holding(c.message)) << c.what;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TessavinServer-update.txt"}) << c.what;
    EXPECT_TRUE(fake.exits.empty()) << c.what;
  }
}

}  // namespace
