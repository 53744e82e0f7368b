/*
 * Checks that tracks of each format read back as the expected tags and audio properties, that a
 * TrackInfo becomes the expected JSON, that ReplayGain text parses, and that the /api/music/info
 * route answers as the media routes do. A MusicFolder fixture copies fixture files into a folder
 * and gives their wide paths to read_track_info, whose TrackInfo tag_json reduces to tags and
 * presence flags so each table row can compare one JSON string. The route tests answer through a
 * fake socket, swap the platform's read, open and close functions through a PlatformOverride, and
 * count calls in globals. These globals are reset before each request so that a failing or
 * rewriting read lands on a chosen call number.
 */
#include "track/track_info.h"

#include <gtest/gtest.h>

#include "answers.h"
#include "app/routes.h"
#include "fake_platform.h"
#include "track/replay_gain.h"
#include "track_fixtures.h"

namespace {

using namespace expected;

// The tags, ReplayGain and presence fields, as JSON: the properties that
// depend on an encoder's framing are checked on their own.
std::string tag_json(TrackInfo info) {
  // Resetting these optionals drops them from the JSON, since track_info_json leaves out absent
  // fields, so the compared string holds only tags, gains and the hasCover and hasLyrics flags.
  info.duration_ms.reset();
  info.bitrate_kbps.reset();
  info.sample_rate.reset();
  info.channels.reset();
  info.bits_per_sample.reset();
  info.codec.reset();
  info.lossless.reset();
  return track_info_json(info);
}

// One row per fixture track: the expected tag JSON, then the properties that are checked apart
// from it. A sample rate of 0 also turns off the channel and bitrate checks.
struct TrackCase {
  const char* file;
  std::string tags;
  const char* codec;  // nullptr: none known
  bool lossless;
  int sample_rate;
  int bits;         // 0: the format has none
  int duration_ms;  // 0: TagLib cannot tell
};

// The JSON of a track with no tags, where only the two presence flags are written. Rows with a few
// tags put their fields in front of it through kNone.substr(1), which drops its opening brace.
const std::string kNone = "{\"hasCover\":false,\"hasLyrics\":false}";

// duration_ms is a lower bound and the test allows up to 60 ms more. The WMA lossless and APE rows
// expect about 3.5 s rather than 0.5 s.
const TrackCase kTracks[] = {
    {"plain.mp3", kNone, "mp3", false, 44100, 0, 500},
    {"id3v1.mp3",
     R"({"title":"One Title","artist":"One Artist","album":"One Album","track":7,"year":1999,)"
     R"("genre":"Rock","hasCover":false,"hasLyrics":false})",
     "mp3", false, 44100, 0, 500},
    {"id3v23-latin1.mp3",
     R"({"title":"Café Crème","artist":"Björk Band","album":"Latin Album","albumArtist":"Various",)"
     R"("track":3,"trackTotal":12,"disc":1,"discTotal":2,"year":2003,"genre":"Rock",)"
     R"("composer":"Some Composer","trackGain":-6.54,"hasCover":false,"hasLyrics":true})",
     "mp3", false, 44100, 0, 500},
    // Frames marked ISO-8859-1 and ID3v1 tags holding a system code page.
    {"gbk-id3v23.mp3",
     R"({"title":"月亮代表我的心","artist":"邓丽君","album":"邓丽君精选",)" + kNone.substr(1),
     "mp3", false, 44100, 0, 500},
    {"gbk-id3v1.mp3", R"({"title":"甜蜜蜜","artist":"邓丽君","album":"甜蜜蜜",)" + kNone.substr(1),
     "mp3", false, 44100, 0, 500},
    {"big5-id3v23.mp3",
     R"({"title":"小城故事","artist":"鄧麗君","album":"鄧麗君精選",)" + kNone.substr(1), "mp3",
     false, 44100, 0, 500},
    {"big5-id3v1.mp3",
     R"({"title":"月亮代表我的心","artist":"鄧麗君","album":"淡淡幽情",)" + kNone.substr(1), "mp3",
     false, 44100, 0, 500},
    {"sjis-id3v23.mp3",
     R"({"title":"川の流れのように","artist":"美空ひばり","album":"日本の歌",)" + kNone.substr(1),
     "mp3", false, 44100, 0, 500},
    {"sjis-id3v1.mp3", R"({"title":"さくら","artist":"美空ひばり","album":"桜",)" + kNone.substr(1),
     "mp3", false, 44100, 0, 500},
    {"latin1-names.mp3",
     R"({"title":"Beyoncé","artist":"Motörhead","album":"Mötley Crüe Hits",)" + kNone.substr(1),
     "mp3", false, 44100, 0, 500},
    {"id3v23-utf16.mp3",
     R"({"title":"中文标题","artist":"歌手","album":"专辑","albumArtist":"群星","track":2,)"
     R"("trackTotal":9,"disc":1,"discTotal":1,"year":2010,"genre":"Pop","composer":"作曲家",)"
     R"("hasCover":true,"hasLyrics":false})",
     "mp3", false, 44100, 0, 500},
    {"id3v24.mp3",
     R"({"title":"Четыре","artist":"Артист","track":4,"year":2021,"date":"2021-05-04",)"
     R"("hasCover":false,"hasLyrics":false})",
     "mp3", false, 44100, 0, 500},
    {"plain.flac", kNone, "flac", true, 44100, 16, 500},
    {"tags.flac",
     R"({"title":"Flac Title","artist":"Flac Artist","album":"Flac Album",)"
     R"("albumArtist":"Flac Album Artist","track":4,"trackTotal":10,"disc":2,"discTotal":3,)"
     R"("year":2015,"date":"2015-10-01","genre":"Jazz","composer":"Flac Composer",)"
     R"("trackGain":-7.03,"trackPeak":0.977000,"albumGain":-6.50,"albumPeak":0.991000,)"
     R"("hasCover":true,"hasLyrics":true})",
     "flac", true, 44100, 16, 500},
    {"tags.ogg",
     R"({"title":"Ogg Title","artist":"Ogg Artist","album":"Ogg Album","track":1,)"
     R"("trackTotal":5,"year":2001,"genre":"Ambient","hasCover":false,"hasLyrics":false})",
     "vorbis", false, 44100, 0, 500},
    {"tags.opus",
     R"({"title":"Opus Title","artist":"Opus Artist","trackGain":-5.00,"hasCover":false,)"
     R"("hasLyrics":false})",
     "opus", false, 48000, 0, 500},
    {"aac.m4a",
     R"({"title":"AAC Title","artist":"AAC Artist","album":"AAC Album","track":5,)"
     R"("trackTotal":11,"disc":1,"discTotal":2,"year":2018,"hasCover":true,"hasLyrics":true})",
     "aac", false, 44100, 0, 500},
    {"alac.m4a",
     R"({"title":"ALAC Title","artist":"ALAC Artist","trackGain":-4.25,"trackPeak":0.912000,)"
     R"("hasCover":false,"hasLyrics":false})",
     "alac", true, 44100, 16, 500},
    {"tags.wma",
     R"({"title":"WMA Title","artist":"WMA Artist","album":"WMA Album","albumGain":-2.50,)"
     R"("hasCover":false,"hasLyrics":false})",
     "wmav2", false, 44100, 0, 500},
    {"lossless.wma", kNone, "wmalossless", true, 44100, 16, 3549},
    {"plain.ape", kNone, "ape", true, 44100, 16, 3550},
    {"plain.wav", kNone, "pcm", true, 44100, 16, 500},
    // Raw ADTS: TagLib reads no properties from it, the kind still says AAC.
    {"plain.aac", kNone, "aac", false, 0, 0, 0},
};

// Each test gets its own MusicFolder, and the paths it reads come from folder.wide.
class Tracks : public ::testing::Test {
 protected:
  MusicFolder folder;
};

TEST_F(Tracks, TagsAndPropertiesOfEachFormat) {
  for (const TrackCase& c : kTracks) {
    SCOPED_TRACE(c.file);
    // Every row's file is copied under its own name, so the rows share the folder without reading
    // each other's files.
    folder.add(std::string("tracks/") + c.file, c.file);
    TrackInfo info;
    ASSERT_TRUE(read_track_info(folder.wide(c.file), info));
    EXPECT_EQ(tag_json(info), c.tags);
    // A row with a null codec expects none, and both sides are compared as the text "none".
    EXPECT_EQ(info.codec.value_or("none"), c.codec ? c.codec : "none");
    EXPECT_EQ(info.lossless, std::optional<bool>(c.lossless));
    EXPECT_EQ(info.sample_rate.value_or(0), c.sample_rate);
    EXPECT_EQ(info.bits_per_sample.value_or(0), c.bits);
    // Only rows where TagLib read a stream check channels and bitrate. The raw ADTS row has a
    // sample rate of 0, so it skips them.
    if (c.sample_rate != 0) {
      EXPECT_EQ(info.channels, 2);
      EXPECT_GT(info.bitrate_kbps.value_or(0), 0);
    }
    // Encoders pad a little: the duration is near the tone's.
    const auto duration = info.duration_ms.value_or(0);
    // For example, a 500 ms row passes for any duration from 500 to 560 ms.
    EXPECT_GE(duration, c.duration_ms);
    EXPECT_LE(duration, c.duration_ms + 60);
  }
}

TEST_F(Tracks, ApeTagsFromTagLibsSample) {
  folder.add("tracks/tagged.ape", "tagged.ape");
  TrackInfo info;
  ASSERT_TRUE(read_track_info(folder.wide("tagged.ape"), info));
  // TagLib's sample fills its APEv2 fields with long runs of 'x'.
  ASSERT_TRUE(info.title.has_value());
  // Checking the length and that every character is 'x' shows that the long APEv2 value is read
  // whole and not cut short.
  EXPECT_GT(info.title->size(), 100u);
  EXPECT_EQ(info.title->find_first_not_of('x'), std::string::npos);
  EXPECT_EQ(info.codec, "ape");
}

// The first read happens before any .lrc exists. The second finds Song.lrc beside Song.mp3 through
// the shared stem, so has_lyrics can be true with no lyrics in the tags.
TEST_F(Tracks, SidecarLyricsCountAsLyrics) {
  folder.add("tracks/plain.mp3", "Song.mp3");
  TrackInfo info;
  ASSERT_TRUE(read_track_info(folder.wide("Song.mp3"), info));
  EXPECT_FALSE(info.has_lyrics);
  folder.add("lyrics/chinese-gbk.lrc", "Song.lrc");
  ASSERT_TRUE(read_track_info(folder.wide("Song.mp3"), info));
  EXPECT_TRUE(info.has_lyrics);
}

// x.txt holds real MP3 bytes, yet it is refused just as a missing file is, so the check goes by
// the file's name and not by its content.
TEST_F(Tracks, MissingAndUnlistedFilesAreNotRead) {
  folder.add("tracks/plain.mp3", "x.txt");
  TrackInfo info;
  EXPECT_FALSE(read_track_info(folder.wide("nothing.mp3"), info));
  EXPECT_FALSE(read_track_info(folder.wide("x.txt"), info));
}

// An empty TrackInfo still writes both flags. A NaN gain is left out as if it were absent, quotes
// and the newline are escaped, and the peak prints with six decimals.
TEST(TrackInfoJson, AbsentFieldsAreLeftOut) {
  TrackInfo info;
  EXPECT_EQ(track_info_json(info), R"({"hasCover":false,"hasLyrics":false})");
  info.title = "A \"quoted\"\ntitle";
  info.track = 3;
  info.duration_ms = 215000;
  info.lossless = false;
  info.track_gain_db = std::numeric_limits<double>::quiet_NaN();
  info.album_peak = 1.0;
  info.has_cover = true;
  EXPECT_EQ(track_info_json(info),
            R"({"title":"A \"quoted\"\ntitle","track":3,"durationMs":215000,"lossless":false,)"
            R"("albumPeak":1.000000,"hasCover":true,"hasLyrics":false})");
}

// parse_gain accepts an optional dB suffix in any case and spaces around the value. It refuses
// trailing text, a value that overflows a double (1e400), -250 dB and nan.
TEST(ReplayGain, TheFormsTagsWrite) {
  const struct {
    const char* text;
    std::optional<double> gain;
  } gains[] = {{"-6.54 dB", -6.54},
               {"+1.20 dB", 1.2},
               {"-6.54dB", -6.54},
               {" -3 DB ", -3.0},
               {"2.5", 2.5},
               {"", std::nullopt},
               {"loud", std::nullopt},
               {"-6.54 dBx", std::nullopt},
               {"1e400", std::nullopt},
               {"-250 dB", std::nullopt},
               {"nan", std::nullopt}};
  for (const auto& c : gains) EXPECT_EQ(parse_gain(c.text), c.gain) << c.text;
  EXPECT_EQ(parse_peak("0.977000"), 0.977);
  EXPECT_EQ(parse_peak("-0.5"), std::nullopt);
  // The expectations fit value / 256 + 5: -2560 gives -10 + 5 = -5, and 256 gives 1 + 5 = 6.
  // Trailing text and 99999 give no value.
  EXPECT_EQ(parse_r128_gain("-2560"), -5.0);
  EXPECT_EQ(parse_r128_gain("256"), 6.0);
  EXPECT_EQ(parse_r128_gain("-2560x"), std::nullopt);
  EXPECT_EQ(parse_r128_gain("99999"), std::nullopt);
}

// --- The route, through the fake socket.

std::string get(const std::string& route, const std::string& raw_path, PlatformOps& ops) {
  // Routes the answer to the scripted peer, which peer() reads back once the request has been
  // dispatched.
  use_scripted_peer(ops);
  HttpRequest request;
  request.method = "GET";
  request.target = route + "?path=" + raw_path;
  request.path = route;
  request.head = "GET " + request.target + " HTTP/1.1\r\nHost: x";
  dispatch_request(kFakeSocket, request);
  return peer().received;
}

class InfoRoute : public ::testing::Test {
 protected:
  MusicFolder folder;
  PlatformOverride fake;
  std::string info(const std::string& raw_path) {
    return get("/api/music/info", raw_path, fake.ops);
  }
};

TEST_F(InfoRoute, AnswersTheTrackAsJson) {
  folder.add("tracks/id3v1.mp3", "Live/01 One.MP3");
  TrackInfo expected_info;
  ASSERT_TRUE(read_track_info(folder.wide("Live/01 One.MP3"), expected_info));
  const std::string body = track_info_json(expected_info);
  // %20 and + both decode to a space, and %5C decodes to a backslash that works as a separator, so
  // both requests name the same file. The .MP3 extension is matched whatever its case.
  EXPECT_EQ(info("Live/01%20One.MP3"), json("200 OK", body));
  EXPECT_EQ(info("Live%5C01+One.MP3"), json("200 OK", body));
  EXPECT_NE(body.find("\"title\":\"One Title\""), std::string::npos);
}

// The first five cases (empty, absolute, climbing with .. in encoded or plain form, and holding a
// NUL) answer kInvalidPath. The rest are valid paths that name a folder, a missing file, a lyrics
// file or an image, and they answer kDocumentNotFound.
TEST_F(InfoRoute, PathErrorsAreTheMediaRoutes) {
  folder.add("tracks/plain.mp3", "Live/a.mp3");
  folder.add("lyrics/empty.lrc", "Live/a.lrc");
  folder.add("tracks/cover.png", "Live/cover.png");
  const struct {
    const char* raw;
    const std::string& answer;
  } cases[] = {
      {"", kInvalidPath},
      {"%2Fetc%2Fpasswd", kInvalidPath},
      {"%2e%2e/secret", kInvalidPath},
      {"Live/..%2F..%2Fx.mp3", kInvalidPath},
      {"a%00b.mp3", kInvalidPath},
      {"Live", kDocumentNotFound},
      {".", kDocumentNotFound},
      {"nothing.mp3", kDocumentNotFound},
      {"Live/a.lrc", kDocumentNotFound},
      {"Live/cover.png", kDocumentNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(info(c.raw), c.answer) << c.raw;
}

// Each read of the file failing in turn, once or from then on: every answer
// is either the whole track or "not found", and no file stays open.
int g_reads = 0;
// g_reads counts the reads in one request, and read number g_failing_read fails. When g_failing_on
// is set, every read after it fails too. g_open_files is opens minus closes, so it must be back at
// 0 after each answer.
int g_failing_read = 0;
bool g_failing_on = false;
int g_open_files = 0;
long counted_read(FileHandle file, char* buffer, std::size_t length) {
  ++g_reads;
  if (g_reads == g_failing_read || (g_failing_on && g_reads > g_failing_read)) return -1;
  return native_platform().read_file(file, buffer, length);
}
// Only handles that actually opened are counted, so a failed open needs no matching close.
FileHandle counted_open(const WideString& path, DeleteSharing sharing) {
  const FileHandle file = native_platform().open_for_read(path, sharing);
  if (file != kNoFile) ++g_open_files;
  return file;
}
void counted_close(FileHandle file) {
  --g_open_files;
  native_platform().close_file(file);
}

TEST_F(InfoRoute, EachFailingReadGivesTheTrackOrNotFound) {
  folder.add("tracks/tags.flac", "a.flac");
  // This first request still uses the native reads and gives the full answer that every later
  // answer is compared with.
  const std::string whole = info("a.flac");
  ASSERT_NE(whole.find("Flac Title"), std::string::npos);
  fake.ops.read_file = counted_read;
  fake.ops.open_for_read = counted_open;
  fake.ops.close_file = counted_close;
  for (const bool on : {false, true}) {
    g_failing_on = on;
    int failures = 0;
    // The loop ends once g_failing_read is past the number of reads a request makes, through the
    // break below. 200 is only an upper bound.
    for (g_failing_read = 1; g_failing_read < 200; ++g_failing_read) {
      g_reads = 0;
      g_open_files = 0;
      const std::string answer = info("a.flac");
      EXPECT_EQ(g_open_files, 0);
      // g_reads is below g_failing_read when the request finished before reaching the failing
      // read.
      if (g_reads < g_failing_read) {  // the failure would have come after the last read
        EXPECT_EQ(answer, whole);
        break;
      }
      if (answer == kDocumentNotFound) {
        ++failures;
      } else {
        EXPECT_EQ(answer, whole) << "read " << g_failing_read << " failing";
      }
    }
    // One failed read is read again; reads that go on failing are not.
    if (on) {
      EXPECT_GT(failures, 0);
    } else {
      EXPECT_EQ(failures, 0);
    }
  }
}

// The file is rewritten as another version while it is read: the answer is
// one version's or "not found", never a mix.
std::filesystem::path g_rewritten;
std::string g_other_version;
// On the chosen read the file is overwritten before the read is made, so that read and every later
// one see the other version in the middle of the request.
long rewriting_read(FileHandle file, char* buffer, std::size_t length) {
  if (++g_reads == g_failing_read) write_file(g_rewritten, g_other_version);
  return native_platform().read_file(file, buffer, length);
}

TEST_F(InfoRoute, AFileChangedWhileReadGivesOneVersion) {
  // folder.add returns the copied file's path, which is the file that write_file and
  // rewriting_read overwrite.
  g_rewritten = folder.add("tracks/tags.flac", "a.flac");
  const std::string versions[] = {read_file(track_fixture("tracks/tags.flac")),
                                  read_file(track_fixture("tracks/plain.flac"))};
  for (int from = 0; from < 2; ++from) {
    // An editor's rewrite, here the other version cut short so that its
    // size differs too.
    const std::string before = versions[from];
    // Cutting the other version to 9000 bytes also makes the file's size change along with its
    // content.
    const std::string after = versions[1 - from].substr(0, 9000);
    // The native reads give the two reference answers from files that do not change while they are
    // read.
    fake.ops.read_file = native_platform().read_file;
    write_file(g_rewritten, before);
    const std::string answer_before = info("a.flac");
    write_file(g_rewritten, after);
    const std::string answer_after = info("a.flac");
    // If the two versions answered the same, a mixed answer could not be told from either of them.
    ASSERT_NE(answer_before, answer_after);

    fake.ops.read_file = rewriting_read;
    g_other_version = after;
    // The rewrite is tried at reads 1 to 11, and the before version is written back before each
    // request.
    for (g_failing_read = 1; g_failing_read < 12; ++g_failing_read) {
      write_file(g_rewritten, before);
      g_reads = 0;
      const std::string answer = info("a.flac");
      EXPECT_TRUE(answer == answer_before || answer == answer_after || answer == kDocumentNotFound)
          << "changed at read " << g_failing_read << ": " << answer;
    }
  }
}

}  // namespace
