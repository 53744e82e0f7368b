// Disc images cut by CUE sheets, seen from outside: images and sheets made
// by Debian's tools (disc_fixtures.sh) in the encodings rippers write, each
// track listed, described and decoded exactly as its slice of the image's
// reference PCM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "fixtures.h"
#include "harness.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

fs::path disc_fixtures() {
  static const fs::path made = [] {
    const char* script = std::getenv("TESSAVIN_DISC_FIXTURES");
    const char* samples = std::getenv("TESSAVIN_TAGLIB_SAMPLES");
    const char* out = std::getenv("TESSAVIN_DISC_OUT");
    if (script == nullptr || samples == nullptr || out == nullptr) return fs::path();
    if (run_command({"/bin/sh", script, out, samples}) != 0) return fs::path();
    return fs::path(out);
  }();
  return made;
}

// Where each image's tracks lie, in sample frames at 44.1 kHz, as its sheet
// says: INDEX 01 of each track, and the image's end. A 3-track sheet starts
// its tracks at 00:00:00, 00:10:00 and 00:17:33 (track 2's pregap, from
// 00:09:50, stays with track 1).
const std::map<std::string, std::vector<std::uint64_t>> kBounds = {
    {"gbk/CDImage.flac", {0, 441000, 769104, 1084860}},
    {"big5/Disc.wav", {0, 441000, 769104, 1084860}},
    {"sjis/Album.flac", {0, 441000, 769104, 1084860}},
    {"bom/Image.flac", {0, 441000, 769104, 1084860}},
    {"embedded/Live.flac", {0, 441000, 769104, 1084860}},
    {"block/Rip.flac", {0, 441000, 769104, 1084860}},
    // One file per track: the gap at the start of 02.wav is track 2's.
    {"files/01.wav", {0, 441000}},
    {"files/02.wav", {0, 643860}},
    // TagLib's 3.55 s APE sample, tracks at 00:00:00, 00:01:37, 00:02:74.
    {"ape/CDImage.ape", {0, 65856, 131712, 156556}},
};
const std::map<std::string, int> kFirstTrack = {{"files/02.wav", 2}};

class DiscImages : public RunningService {
 protected:
  void SetUp() override {
    ASSERT_FALSE(disc_fixtures().empty()) << "the disc images could not be made";
    RunningService::SetUp();
    fs::copy(disc_fixtures() / "music", install.app / "data" / "music",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  std::string library() {
    Reply answer;
    for (int i = 0; i < 120; ++i) {
      answer = get(port, "/api/music/library");
      if (answer.status != "202 Accepted") break;
    }
    EXPECT_EQ(answer.status, "200 OK");
    return answer.body;
  }
  // The reference PCM of one image, 16-bit stereo.
  std::string reference(const std::string& image) {
    std::string name = image;
    for (char& c : name) c = c == '/' ? '_' : c;
    return read_file(disc_fixtures() / (name + ".pcm"));
  }
};

std::string track_object(const std::string& body, const std::string& path) {
  const std::string start = "{\"path\":\"" + path + "\"";
  const auto at = body.find(start);
  if (at == std::string::npos) return "";
  const auto end = body.find('}', at);
  return body.substr(at, end - at + 1);
}

TEST_F(DiscImages, TheLibraryListsTheTracksOfEachImageInItsPlace) {
  const std::string body = library();
  for (const auto& [image, bounds] : kBounds) {
    SCOPED_TRACE(image);
    // The image itself is not listed a second time.
    EXPECT_EQ(track_object(body, image), "");
    const int first = kFirstTrack.count(image) ? kFirstTrack.at(image) : 1;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      const std::string path = image + ":" + std::to_string(first + static_cast<int>(i));
      const std::string object = track_object(body, path);
      ASSERT_NE(object, "") << path;
      const std::uint64_t frames = bounds[i + 1] - bounds[i];
      EXPECT_NE(object.find("\"durationMs\":" + std::to_string(frames * 1000 / 44100) + ","),
                std::string::npos)
          << object;
    }
    EXPECT_EQ(track_object(body, image + ":" + std::to_string(first + bounds.size() - 1)), "");
  }
  // Every encoding a ripper's system wrote the sheet in.
  for (const auto& [path, part] : std::vector<std::pair<std::string, std::string>>{
           {"gbk/CDImage.flac:1",
            "\"title\":\"月亮代表我的心\",\"artist\":\"邓丽君\","
            "\"album\":\"邓丽君精选\",\"albumArtist\":\"邓丽君\""},
           {"big5/Disc.wav:2",
            "\"title\":\"甜蜜蜜\",\"artist\":\"鄧麗君\",\"album\":\"鄧麗君精選\""},
           {"sjis/Album.flac:2", "\"title\":\"川の流れのように\",\"artist\":\"美空ひばり\""},
           {"short/Single.flac:1", "\"title\":\"甜蜜蜜\",\"album\":\"甜蜜蜜\""},
           {"bom/Image.flac:3", "\"title\":\"Troisième\",\"artist\":\"Édith\""},
           {"embedded/Live.flac:2", "\"title\":\"Two\",\"artist\":\"Band\",\"album\":\"Embedded\""},
           {"files/02.wav:2", "\"title\":\"Second\""},
           // A CUESHEET block has no titles: the track is its number.
           {"block/Rip.flac:2", "{\"path\":\"block/Rip.flac:2\",\"track\":2,\"trackTotal\":3,"},
           {"ape/CDImage.ape:3", "\"title\":\"C\""},
       }) {
    EXPECT_NE(track_object(body, path).find(part), std::string::npos) << track_object(body, path);
  }
  // Sheets that cannot be used leave their images listed as files.
  EXPECT_NE(track_object(body, "unused/Outside.flac"), "");
  EXPECT_NE(track_object(body, "unused/Short.flac"), "");
  EXPECT_EQ(body.find("unused/Outside.flac:"), std::string::npos);
  EXPECT_EQ(body.find("unused/Short.flac:"), std::string::npos);
}

// Each track decodes to exactly its slice of the image's reference PCM,
// the WAV header promising that length; the tracks join to the whole.
TEST_F(DiscImages, EachTrackDecodesToExactlyItsSliceOfTheImage) {
  for (const auto& [image, bounds] : kBounds) {
    SCOPED_TRACE(image);
    const std::string whole = reference(image);
    ASSERT_EQ(whole.size(), bounds.back() * 4);
    const int first = kFirstTrack.count(image) ? kFirstTrack.at(image) : 1;
    std::string joined;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      const std::string path = image + ":" + std::to_string(first + static_cast<int>(i));
      const Reply track = get(port, "/api/music/decoded?path=" + path);
      ASSERT_EQ(track.status, "200 OK") << path;
      ASSERT_GE(track.body.size(), 44u);
      const std::string data = track.body.substr(44);
      ASSERT_EQ(data.size(), (bounds[i + 1] - bounds[i]) * 4) << path;
      EXPECT_TRUE(data == whole.substr(bounds[i] * 4, data.size())) << path;
      joined += data;
    }
    if (!kFirstTrack.count(image) && image.rfind("files/", 0) != 0) {
      EXPECT_TRUE(joined == whole);
    }
  }
  // A range inside the last track: the same bytes, past the 44-byte header.
  const std::string whole = reference("gbk/CDImage.flac");
  const Reply range =
      get(port, "/api/music/decoded?path=gbk/CDImage.flac:3", "Range: bytes=100044-165579\r\n");
  ASSERT_EQ(range.status, "206 Partial Content");
  EXPECT_TRUE(range.body == whole.substr(769104 * 4 + 100000, 65536));
}

TEST_F(DiscImages, TheInfoRouteDescribesATrackAndBadTrackPathsAreRefused) {
  const Reply info = get(port, "/api/music/info?path=gbk/CDImage.flac:2");
  ASSERT_EQ(info.status, "200 OK");
  for (const char* part :
       {"\"title\":\"甜蜜蜜\"", "\"album\":\"邓丽君精选\"", "\"track\":2,", "\"trackTotal\":3,",
        "\"year\":1983,", "\"genre\":\"Pop\"", "\"durationMs\":7440,", "\"codec\":\"flac\"",
        "\"lossless\":true", "\"trackGain\":-3.10,"}) {
    EXPECT_NE(info.body.find(part), std::string::npos) << part << " in " << info.body;
  }
  for (const auto& [target, status] : std::vector<std::pair<std::string, std::string>>{
           {"/api/music/info?path=gbk/CDImage.flac:4", "404 Not Found"},
           {"/api/music/decoded?path=gbk/CDImage.flac:4", "404 Not Found"},
           {"/api/music/info?path=unused/Short.flac:1", "404 Not Found"},
           {"/api/music/info?path=gbk/CDImage.cue:1", "404 Not Found"},
           {"/api/music/lyrics?path=gbk/CDImage.flac:1", "404 Not Found"},
           {"/api/music/info?path=gbk/CDImage.flac:0", "400 Bad Request"},
           {"/api/music/info?path=gbk/CDImage.flac:01", "400 Bad Request"},
           {"/api/music/info?path=gbk/CDImage.flac:100", "400 Bad Request"},
           {"/api/music/decoded?path=../music/gbk/CDImage.flac:1", "400 Bad Request"},
           {"/api/music/decoded?path=/gbk/CDImage.flac:1", "400 Bad Request"},
           // The media route and the tree deal in files only.
           {"/api/music/media?path=gbk/CDImage.flac:1", "400 Bad Request"},
       }) {
    EXPECT_EQ(get(port, target).status, status) << target;
  }
}

}  // namespace
}  // namespace blackbox
