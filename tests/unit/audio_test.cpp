// The audio routes over a fake audio layer: answers byte for byte, what
// reaches the platform, and that every platform object and thread
// initialisation is given back.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "answers.h"
#include "audio/layer.h"
#include "audio/handlers.h"
#include "fake_platform.h"
#include "app/routes.h"

namespace {

using expected::json;
using expected::kNotFound;

// What the fake platform does, and what was asked of it.
struct FakeAudio {
  // Scripted behaviour.
  bool initialise_takes = true;
  // Returned as-is by enumerate_render_endpoints, so each test controls the list and its order;
  // the service drops endpoints with an empty id and uses the id as the name when the name is
  // empty.
  std::vector<EndpointInfo> endpoints;
  // Returned by change_endpoint_visibility; access_denied is expected to become 403 and failed to
  // become 500, while success gives {"ok":true}.
  VisibilityStatus visibility = VisibilityStatus::success;
  // When false, open_default_render_volume returns nullopt without counting an open, so TearDown's
  // opened/released balance needs no release for that request.
  bool has_default_output = true;
  // The scalar get_level_scalar hands back; set_level_scalar overwrites it, so a later read sees
  // the last level set.
  float level = 0.5f;
  bool muted = false;
  // Each of these four flags makes its accessor return false; get_mute counts the read and
  // set_mute records the attempt before checking its flag, while set_level_scalar records only
  // accepted levels.
  bool get_level_works = true;
  bool set_level_works = true;
  bool get_mute_works = true;
  bool set_mute_works = true;

  // Recorded calls.
  int initialised = 0;  // initialisations that took
  // Counted on every call, whether or not initialisation took, so TearDown's balance holds only if
  // the service uninitialises exactly when initialise_thread returned true.
  int uninitialised = 0;
  // Counted by platform_call when initialisation takes but none is outstanding, that is, a
  // platform call made before initialise_thread or after uninitialise_thread.
  int calls_outside_scope = 0;
  int enumerations = 0;
  // One pair per call, in call order, including calls that return a failure status.
  std::vector<std::pair<WideString, bool>> visibility_changes;
  // Together, opened and released make the open check: a control is in use only while opened >
  // released, and TearDown requires the two to end equal.
  int opened = 0;
  int released = 0;
  // Counts failing reads as well, so a test can prove the mute was never asked for.
  int mute_reads = 0;
  std::vector<float> levels_set;
  // Every set_mute attempt, recorded even when set_mute_works is false.
  std::vector<bool> mutes_set;
};

// The AudioOps lambdas capture nothing and reach the script and the records through this global;
// SetUp replaces it with a fresh FakeAudio before each test.
FakeAudio g_audio;
// Only its address is used: every VolumeControl the fake hands out points at it, and is_open
// checks that identity.
int g_control_token;  // the fake's volume control object

// With no initialisation outstanding (initialised == uninitialised), the call counts as outside
// scope. When initialise_takes is false nothing is counted, because the service still calls the
// platform then.
void platform_call() {
  if (g_audio.initialise_takes && g_audio.initialised == g_audio.uninitialised) {
    ++g_audio.calls_outside_scope;
  }
}

// The control must be the fake's own and not yet released; with opened 1 and released 1 this is
// false, so any use after release fails the calling accessor's EXPECT_TRUE.
bool is_open(VolumeControl control) {
  return control.object == &g_control_token && g_audio.opened > g_audio.released;
}

const AudioOps kFakeAudio = {
    .initialise_thread =
        [] {
          // A failed initialisation is not counted, so it must not be matched by an uninitialise
          // either.
          if (g_audio.initialise_takes) ++g_audio.initialised;
          return g_audio.initialise_takes;
        },
    .uninitialise_thread = [] { ++g_audio.uninitialised; },
    .enumerate_render_endpoints =
        [] {
          platform_call();
          ++g_audio.enumerations;
          return g_audio.endpoints;
        },
    .change_endpoint_visibility =
        [](const WideString& id, bool visible) {
          platform_call();
          g_audio.visibility_changes.emplace_back(id, visible);
          return g_audio.visibility;
        },
    .open_default_render_volume = []() -> std::optional<VolumeControl> {
      platform_call();
      if (!g_audio.has_default_output) return std::nullopt;
      ++g_audio.opened;
      return VolumeControl{&g_control_token};
    },
    .get_level_scalar =
        [](VolumeControl control, float& level) {
          platform_call();
          EXPECT_TRUE(is_open(control));
          // On failure the out-parameter is left untouched, and the route is expected to answer
          // 500.
          if (!g_audio.get_level_works) return false;
          level = g_audio.level;
          return true;
        },
    .set_level_scalar =
        [](VolumeControl control, float level) {
          platform_call();
          EXPECT_TRUE(is_open(control));
          if (!g_audio.set_level_works) return false;
          // Recorded before g_audio.level changes, so levels_set lists every accepted level in
          // order.
          g_audio.levels_set.push_back(level);
          g_audio.level = level;
          return true;
        },
    .get_mute =
        [](VolumeControl control, bool& muted) {
          platform_call();
          EXPECT_TRUE(is_open(control));
          // Counted before the failure check, so ReadFails and SetFails can show the mute was
          // never read.
          ++g_audio.mute_reads;
          if (!g_audio.get_mute_works) return false;
          muted = g_audio.muted;
          return true;
        },
    .set_mute =
        [](VolumeControl control, bool muted) {
          platform_call();
          EXPECT_TRUE(is_open(control));
          // Pushed before the failure check, so a refused unmute still shows as an attempted
          // false.
          g_audio.mutes_set.push_back(muted);
          if (!g_audio.set_mute_works) return false;
          g_audio.muted = muted;
          return true;
        },
    .release_volume =
        [](VolumeControl control) {
          // release_volume does not go through platform_call, so only the open check applies here,
          // not the initialisation scope.
          EXPECT_TRUE(is_open(control));
          ++g_audio.released;
        },
};

// Expected bodies compared byte for byte; the visibility test also tells kMissing apart by its
// address.
const std::string kOk = "{\"ok\":true}";
const std::string kMissing = "{\"error\":\"missing id or enable\"}";
const std::string kDenied = "{\"error\":\"access denied, need admin\"}";
const std::string kVisibilityFailed = "{\"error\":\"set endpoint visibility failed\"}";
const std::string kReadFailed = "{\"error\":\"read volume failed\"}";
const std::string kSetFailed = "{\"error\":\"set volume failed\"}";

class Audio : public ::testing::Test {
 protected:
  PlatformOverride fake;

  void SetUp() override {
    // Resets both the script and the records, so no test sees counts left by another.
    g_audio = FakeAudio{};
    set_audio_layer(&kFakeAudio);
  }
  void TearDown() override {
    // The layer is taken away before the balances are checked, so they describe only the finished
    // requests.
    set_audio_layer(nullptr);
    EXPECT_EQ(g_audio.uninitialised, g_audio.initialised) << "thread initialisation not undone";
    EXPECT_EQ(g_audio.released, g_audio.opened) << "volume control not released";
    EXPECT_EQ(g_audio.calls_outside_scope, 0);
  }

  // The bytes the service sends for one request; `target` may hold a query.
  std::string answer(const std::string& method, const std::string& target,
                     const std::string& body = "") {
    // Each call gets a fresh scripted peer, so peer().received holds the bytes of this one request
    // only.
    use_scripted_peer(fake.ops);
    HttpRequest request;
    request.method = method;
    request.target = target;
    // std::string::npos from find keeps the whole target when there is no query;
    // "/api/audio/volume?v=30" gives "/api/audio/volume".
    request.path = target.substr(0, target.find('?'));
    request.body = body;
    dispatch_request(kFakeSocket, request);
    // The service answers without closing the connection.
    EXPECT_EQ(peer().closes, 0);
    return peer().received;
  }
};

// ok_volume(30) gives the body {"ok":true,"volume":30} inside a 200 answer.
std::string ok_volume(int percent) {
  return json("200 OK", "{\"ok\":true,\"volume\":" + std::to_string(percent) + "}");
}

TEST_F(Audio, ListsEndpointsInPlatformOrderAsCompactJson) {
  // The entry with an empty id is dropped from the answer, and "usb-2" takes its id as its name.
  // The last entry checks escaping: the quote and the backslash are escaped but '/' is not, and é
  // and U+1F50A go out as raw UTF-8 bytes.
  g_audio.endpoints = {
      {u"{0.0.0.00000000}.{a1}", u"Speakers", true},
      {u"", u"No id, left out", true},
      {u"usb-2", u"", false},  // no name: listed under its id
      {u"q\"\\/", u"Caf\u00e9 \"Hi-Fi\" \\ \U0001F50A", false},
  };
  // The query "?x=1" is ignored, since routing matches on the path only.
  EXPECT_EQ(answer("GET", "/api/audio/devices?x=1"),
            json("200 OK",
                        "[{\"id\":\"{0.0.0.00000000}.{a1}\",\"name\":\"Speakers\",\"active\":true},"
                        "{\"id\":\"usb-2\",\"name\":\"usb-2\",\"active\":false},"
                        "{\"id\":\"q\\\"\\\\/\",\"name\":\"Caf\xc3\xa9 \\\"Hi-Fi\\\" \\\\ "
                        "\xf0\x9f\x94\x8a\",\"active\":false}]"));
  // One request means one enumeration and one thread initialisation.
  EXPECT_EQ(g_audio.enumerations, 1);
  EXPECT_EQ(g_audio.initialised, 1);
}

TEST_F(Audio, ListIsEmptyArrayWithoutUsableEndpoints) {
  // The default script has no endpoints.
  EXPECT_EQ(answer("GET", "/api/audio/devices"), json("200 OK", "[]"));
  g_audio.endpoints = {{u"", u"nameless id", true}, {u"", u"", false}};
  // Called directly, list_audio_devices gives "[]" when every endpoint lacks an id, whatever its
  // name.
  EXPECT_EQ(list_audio_devices(), "[]");
}

TEST_F(Audio, VisibilityReadsIdAndEnableOrRefusesBeforeThePlatform) {
  const struct {
    const char* method;
    const char* body;
    // A reference to one of the k constants, so refusals can be picked out by address rather than
    // by text.
    const std::string& answer;
    WideString id;  // what reaches the platform; empty when nothing should
    bool visible;
  } cases[] = {
      {"POST", "{\"id\":\"dev1\",\"enable\":true}", kOk, u"dev1", true},
      {"PUT", "{\"id\":\"dev1\",\"enable\":false}", kOk, u"dev1", false},
      {"POST", "{ \"enable\" : false , \"id\" : \"Caf\xc3\xa9\" }", kOk, u"Caf\u00e9", false},
      // A non-string id takes the next string literal, as the extractor reads it.
      {"POST", "{\"id\":7,\"enable\":true}", kOk, u"enable", true},
      {"POST", "{\"enable\":true}", kMissing, u"", false},
      {"POST", "{\"id\":\"\",\"enable\":true}", kMissing, u"", false},
      {"POST", "{\"id\":\"dev1\"}", kMissing, u"", false},
      {"POST", "{\"id\":\"dev1\",\"enable\":1}", kMissing, u"", false},
      {"POST", "{\"id\":\"dev1\",\"enable\":\"true\"}", kMissing, u"", false},
      {"PUT", "", kMissing, u"", false},
  };
  for (const auto& c : cases) {
    g_audio.visibility_changes.clear();
    // kMissing is the only refusal here, and refused requests must answer 400 and never reach
    // change_endpoint_visibility.
    const bool refused = &c.answer == &kMissing;
    EXPECT_EQ(answer(c.method, "/api/audio/device", c.body),
              json(refused ? "400 Bad Request" : "200 OK", c.answer))
        << c.body;
    if (refused) {
      EXPECT_TRUE(g_audio.visibility_changes.empty()) << c.body;
    } else {
      EXPECT_EQ(g_audio.visibility_changes,
                (std::vector<std::pair<WideString, bool>>{{c.id, c.visible}}))
          << c.body;
    }
  }
  // Four cases pass validation, and each makes one initialisation; refused requests start no
  // thread initialisation at all.
  EXPECT_EQ(g_audio.initialised, 4);  // only requests that reached the platform
}

TEST_F(Audio, VisibilityFailuresAreToldApart) {
  const std::string body = "{\"id\":\"dev1\",\"enable\":false}";
  // access_denied answers 403 and failed answers 500, for both POST and PUT.
  g_audio.visibility = VisibilityStatus::access_denied;
  EXPECT_EQ(answer("POST", "/api/audio/device", body), json("403 Forbidden", kDenied));
  g_audio.visibility = VisibilityStatus::failed;
  EXPECT_EQ(answer("PUT", "/api/audio/device", body),
            json("500 Internal Server Error", kVisibilityFailed));
}

// The percent is level × 100 rounded, with halves going up, then clamped to 0..100: 0.2549 gives
// 25, 0.2551 gives 26, and 0.005 is expected to give 1.
TEST_F(Audio, ReadRoundsLevelToNearestPercentHalvesUp) {
  const struct {
    float level;
    bool muted;
    const char* body;
  } cases[] = {
      {0.5f, false, "{\"ok\":true,\"volume\":50,\"mute\":false}"},
      {1.0f, true, "{\"ok\":true,\"volume\":100,\"mute\":true}"},
      {0.0f, true, "{\"ok\":true,\"volume\":0,\"mute\":true}"},
      {0.2549f, false, "{\"ok\":true,\"volume\":25,\"mute\":false}"},
      {0.2551f, false, "{\"ok\":true,\"volume\":26,\"mute\":false}"},
      {0.005f, false, "{\"ok\":true,\"volume\":1,\"mute\":false}"},
      {0.3f, false, "{\"ok\":true,\"volume\":30,\"mute\":false}"},
      // A platform level out of range never yields a percent outside 0..100.
      {1.5f, false, "{\"ok\":true,\"volume\":100,\"mute\":false}"},
      {-0.25f, false, "{\"ok\":true,\"volume\":0,\"mute\":false}"},
      {std::numeric_limits<float>::quiet_NaN(), false, "{\"ok\":true,\"volume\":0,\"mute\":false}"},
  };
  // The same fixture serves every case; SetUp runs only once, so the level and mute are set anew
  // each time.
  for (const auto& c : cases) {
    g_audio.level = c.level;
    g_audio.muted = c.muted;
    EXPECT_EQ(answer("GET", "/api/audio/volume?t=1"), json("200 OK", c.body)) << c.level;
  }
  // Reading the volume never writes a level or a mute.
  EXPECT_TRUE(g_audio.levels_set.empty());
  EXPECT_TRUE(g_audio.mutes_set.empty());
}

TEST_F(Audio, ReadFailsWithoutOutputOrWhenEitherReadFails) {
  const auto read_failed = json("500 Internal Server Error", kReadFailed);
  g_audio.has_default_output = false;
  // With no default output nothing is opened, and the answer is still the read failure.
  EXPECT_EQ(answer("GET", "/api/audio/volume"), read_failed);
  EXPECT_EQ(g_audio.opened, 0);

  g_audio.has_default_output = true;
  g_audio.get_level_works = false;
  EXPECT_EQ(answer("GET", "/api/audio/volume"), read_failed);
  // The level is read first, and its failure ends the request before get_mute.
  EXPECT_EQ(g_audio.mute_reads, 0) << "the mute is not asked once the level failed";

  g_audio.get_level_works = true;
  g_audio.get_mute_works = false;
  EXPECT_EQ(answer("GET", "/api/audio/volume"), read_failed);
  // Three requests but only two opens, because the first found no output; TearDown checks that
  // both were released.
  EXPECT_EQ(g_audio.opened, 2);
}

// The query's v wins when it is all digits; otherwise the body's "volume" number is used, and a
// missing or unreadable one gives 0 rather than a refusal. For example, v=-5, v=abc and "50%" fall
// back to the body, and a body of 12.9 is read as 12.
TEST_F(Audio, SetTakesQueryThenBodyAndCapsAtHundred) {
  const struct {
    const char* target;
    const char* body;
    int percent;
  } cases[] = {
      {"/api/audio/volume?v=30", "{\"volume\":80}", 30},
      {"/api/audio/volume?v=150", "", 100},
      {"/api/audio/volume?v=0", "{\"volume\":70}", 0},
      {"/api/audio/volume?v=007", "", 7},
      {"/api/audio/volume?x=1&v=45", "", 45},
      {"/api/audio/volume?v=-5", "{\"volume\":40}", 40},
      {"/api/audio/volume?v=abc", "{\"volume\":40}", 40},
      {"/api/audio/volume?v=50%25", "{\"volume\":40}", 40},  // "50%"
      {"/api/audio/volume?v=", "{\"volume\":60}", 60},
      {"/api/audio/volume?v=+5", "{\"volume\":9}", 9},  // '+' decodes to a space
      {"/api/audio/volume?V=20", "{\"volume\":60}", 60},
      {"/api/audio/volume", "{\"volume\":75}", 75},
      {"/api/audio/volume", "{\"volume\": 250}", 100},
      {"/api/audio/volume", "{\"volume\":12.9}", 12},
      {"/api/audio/volume", "{\"volume\":+5}", 5},
      {"/api/audio/volume", "{\"volume\":-3}", 0},
      {"/api/audio/volume", "{\"volume\":\"50\"}", 0},
      {"/api/audio/volume", "{\"level\":50}", 0},
      {"/api/audio/volume", "", 0},
  };
  // Each case clears levels_set, so exactly one level, percent / 100, must reach the platform per
  // request.
  for (const auto& c : cases) {
    g_audio.levels_set.clear();
    EXPECT_EQ(answer("POST", c.target, c.body), ok_volume(c.percent)) << c.target << " " << c.body;
    EXPECT_EQ(g_audio.levels_set, std::vector<float>{static_cast<float>(c.percent) / 100.0f})
        << c.target << " " << c.body;
  }
  // PUT sets the volume like POST; v=64 leaves the fake's level at 0.64f.
  EXPECT_EQ(answer("PUT", "/api/audio/volume?v=64"), ok_volume(64));
  EXPECT_EQ(g_audio.level, 0.64f);
}

TEST_F(Audio, SetAboveZeroLiftsMuteAndZeroKeepsIt) {
  g_audio.muted = true;
  // Zero leaves a muted output muted, and set_mute is not called.
  EXPECT_EQ(answer("POST", "/api/audio/volume?v=0"), ok_volume(0));
  EXPECT_TRUE(g_audio.muted);
  EXPECT_TRUE(g_audio.mutes_set.empty());

  // Any percent above zero on a muted output sends one unmute.
  EXPECT_EQ(answer("POST", "/api/audio/volume?v=1"), ok_volume(1));
  EXPECT_FALSE(g_audio.muted);
  EXPECT_EQ(g_audio.mutes_set, std::vector<bool>{false});

  // Not muted: nothing to lift.
  EXPECT_EQ(answer("PUT", "/api/audio/volume", "{\"volume\":20}"), ok_volume(20));
  // The output was already unmuted, so no second set_mute is sent.
  EXPECT_EQ(g_audio.mutes_set.size(), 1u);
}

TEST_F(Audio, MuteTroubleAfterALevelChangeIsNotReported) {
  g_audio.muted = true;
  g_audio.set_mute_works = false;
  // set_mute fails here, yet the level change still answers 200 with the new volume.
  EXPECT_EQ(answer("POST", "/api/audio/volume?v=40"), ok_volume(40));
  EXPECT_EQ(g_audio.mutes_set, std::vector<bool>{false});

  g_audio.mutes_set.clear();
  g_audio.get_mute_works = false;
  // When the mute cannot be read, no unmute is tried, but the level is still applied.
  EXPECT_EQ(answer("POST", "/api/audio/volume?v=50"), ok_volume(50));
  EXPECT_TRUE(g_audio.mutes_set.empty());
  EXPECT_EQ(g_audio.level, 0.5f);
}

TEST_F(Audio, SetFailsWithoutOutputOrWhenTheLevelIsRefused) {
  const auto set_failed = json("500 Internal Server Error", kSetFailed);
  g_audio.muted = true;
  g_audio.has_default_output = false;
  // No output gives 500, and no open is counted.
  EXPECT_EQ(answer("POST", "/api/audio/volume?v=30"), set_failed);
  g_audio.has_default_output = true;
  g_audio.set_level_works = false;
  // A refused level gives 500, before any mute read, so the output stays muted.
  EXPECT_EQ(answer("PUT", "/api/audio/volume?v=30"), set_failed);
  EXPECT_EQ(g_audio.mute_reads, 0);
  EXPECT_TRUE(g_audio.muted);
}

// With initialise_takes false, platform_call counts nothing, so these four requests check only the
// answers and that nothing is uninitialised.
TEST_F(Audio, RequestsWorkWhenThreadInitialisationDoesNotTake) {
  // Then there is nothing to undo, but the platform is still asked.
  g_audio.initialise_takes = false;
  g_audio.endpoints = {{u"a", u"A", true}};
  EXPECT_EQ(answer("GET", "/api/audio/devices"),
            json("200 OK", "[{\"id\":\"a\",\"name\":\"A\",\"active\":true}]"));
  EXPECT_EQ(answer("GET", "/api/audio/volume"),
            json("200 OK", "{\"ok\":true,\"volume\":50,\"mute\":false}"));
  EXPECT_EQ(answer("POST", "/api/audio/volume?v=10"), ok_volume(10));
  EXPECT_EQ(answer("POST", "/api/audio/device", "{\"id\":\"a\",\"enable\":true}"),
            json("200 OK", kOk));
  EXPECT_EQ(g_audio.uninitialised, 0);
}

// Methods are matched case-sensitively and paths exactly, so "post", a trailing '/' and "Devices"
// all get kNotFound.
TEST_F(Audio, OtherMethodsAndNearMissPathsFallThrough) {
  const struct {
    const char* method;
    const char* path;
  } cases[] = {
      {"GET", "/api/audio/device"},    {"POST", "/api/audio/devices"},
      {"PUT", "/api/audio/devices"},   {"DELETE", "/api/audio/volume"},
      {"DELETE", "/api/audio/device"}, {"HEAD", "/api/audio/volume"},
      {"post", "/api/audio/volume"},   {"GET", "/api/audio/volume/"},
      {"GET", "/api/audio/Devices"},   {"PATCH", "/api/audio/volume"},
  };
  for (const auto& c : cases) {
    // The body carries every field the audio routes read, so a match would show up as a different
    // answer.
    EXPECT_EQ(answer(c.method, c.path, "{\"id\":\"a\",\"enable\":true,\"volume\":5}"), kNotFound)
        << c.method << " " << c.path;
  }
  // No fall-through request starts thread initialisation.
  EXPECT_EQ(g_audio.initialised, 0);
}

}  // namespace
