// A track's facts, cover and lyrics, seen from outside: the info, cover and
// lyrics routes over files made by Debian's tools, and TagLib's own
// malformed files, each answered in bounded time with the service staying up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "answers.h"
#include "fixtures.h"
#include "harness.h"
#include "refused_paths.h"

namespace blackbox {
namespace {

using namespace std::chrono_literals;
using namespace expected;
namespace fs = std::filesystem;

// Gives an empty path when TESSAVIN_TRACK_FIXTURES is unset, and SetUp treats that empty path as
// the sign of a missing folder.
fs::path fixtures() {
  const char* dir = std::getenv("TESSAVIN_TRACK_FIXTURES");
  return dir ? fs::path(dir) : fs::path();
}

// Each test copies fixture files into the running service's music folder, then asks its routes
// about them through get.
class Tracks : public RunningService {
 protected:
  fs::path music() const { return install.app / "data" / "music"; }
  // The check runs before RunningService::SetUp, so with no fixture folder the test fails without
  // starting a service.
  void SetUp() override {
    ASSERT_FALSE(fixtures().empty()) << "TESSAVIN_TRACK_FIXTURES names no folder";
    RunningService::SetUp();
  }
  // Creates any folders in the name on the way. An existing file of the same name is replaced, so
  // a name can be filled again.
  void add(const std::string& fixture, const std::string& name) {
    fs::create_directories((music() / name).parent_path());
    fs::copy_file(fixtures() / fixture, music() / name, fs::copy_options::overwrite_existing);
  }
  // Returns whatever arrived before the service closed the connection or the limit ran out. An
  // answer still open at the limit is recorded as a failure, but the part received is still
  // returned for the caller's checks.
  std::string get(const std::string& target, milliseconds limit = 20000ms) {
    Client client(port);
    EXPECT_TRUE(client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    const Exchange got = client.read_all(limit);
    EXPECT_TRUE(got.closed) << target << " unanswered within " << limit.count() << " ms";
    return got.received;
  }
};

TEST_F(Tracks, InfoAnswersEachFormat) {
  add("tracks/tags.flac", "Jazz/04 Flac.flac");
  add("tracks/id3v23-utf16.mp3", "中文/02 歌.mp3");
  add("tracks/alac.m4a", "alac.m4a");
  add("tracks/aac.m4a", "aac.M4A");
  add("tracks/tags.wma", "tags.wma");
  add("tracks/tagged.ape", "tagged.ape");
  add("tracks/tags.opus", "tags.opus");
  // The FLAC carries every tag. In the expected JSON, peaks are written with six decimals and
  // gains with two.
  EXPECT_EQ(get("/api/music/info?path=Jazz/04%20Flac.flac"),
            json("200 OK",
                 R"({"title":"Flac Title","artist":"Flac Artist","album":"Flac Album",)"
                 R"("albumArtist":"Flac Album Artist","track":4,"trackTotal":10,"disc":2,)"
                 R"("discTotal":3,"year":2015,"date":"2015-10-01","genre":"Jazz",)"
                 R"("composer":"Flac Composer","durationMs":500,"bitrate":99,)"
                 R"("sampleRate":44100,"channels":2,"bitsPerSample":16,"codec":"flac",)"
                 R"("lossless":true,"trackGain":-7.03,"trackPeak":0.977000,"albumGain":-6.50,)"
                 R"("albumPeak":0.991000,"hasCover":true,"hasLyrics":true})"));
  // The path is percent-encoded UTF-8 with %5C, a backslash, between folder and name. It must
  // reach the file added as 中文/02 歌.mp3, so the route takes a backslash as a folder separator.
  EXPECT_EQ(get("/api/music/info?path=%E4%B8%AD%E6%96%87%5C02%20%E6%AD%8C.mp3"),
            json("200 OK",
                 R"({"title":"中文标题","artist":"歌手","album":"专辑","albumArtist":"群星",)"
                 R"("track":2,"trackTotal":9,"disc":1,"discTotal":1,"year":2010,"genre":"Pop",)"
                 // The 0.5 s tone exactly: its LAME header's delay and padding left out.
                 R"("composer":"作曲家","durationMs":500,"bitrate":134,"sampleRate":44100,)"
                 R"("channels":2,"codec":"mp3","lossless":false,"hasCover":true,)"
                 R"("hasLyrics":false})"));
  // For the remaining formats, only the codec facts are checked, each as a fragment of the JSON.
  const struct {
    const char* path;
    const char* fragment;
  } codecs[] = {
      {"alac.m4a", R"("codec":"alac","lossless":true)"},
      {"aac.M4A", R"("codec":"aac","lossless":false)"},
      {"tags.wma", R"("codec":"wmav2","lossless":false)"},
      {"tagged.ape", R"("codec":"ape","lossless":true)"},
      {"tags.opus", R"("sampleRate":48000,"channels":2,"codec":"opus","lossless":false)"},
  };
  for (const auto& c : codecs) {
    const std::string answer = get(std::string("/api/music/info?path=") + c.path);
    // rfind at position 0 is a prefix test: the answer must begin with a 200 status and a JSON
    // content type.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: application/json", 0), 0u) << answer;
    EXPECT_NE(answer.find(c.fragment), std::string::npos) << answer;
  }
}

// Each of the four routes must give kInvalidPath for every path in refused::kInvalidPaths. Both
// names in the inner loop are absent from Live, so each must give kDocumentNotFound.
TEST_F(Tracks, EachRouteRefusesWhatTheMediaRouteRefuses) {
  add("tracks/plain.mp3", "Live/song.mp3");
  for (const char* route : {"info", "cover", "lyrics", "decoded"}) {
    for (const std::string& raw : refused::kInvalidPaths) {
      EXPECT_EQ(get(std::string("/api/music/") + route + "?path=" + raw), kInvalidPath)
          << route << " " << raw;
    }
    for (const char* missing : {"Live/nothing.mp3", "Live/song.txt"}) {
      EXPECT_EQ(get(std::string("/api/music/") + route + "?path=" + missing), kDocumentNotFound)
          << route << " " << missing;
    }
  }
  // A folder has no facts and no lyrics, and here no cover.
  EXPECT_EQ(get("/api/music/info?path=Live"), kDocumentNotFound);
  // Live holds only song.mp3, with no folder image, so asking for the folder itself finds nothing
  // on all three routes.
  EXPECT_EQ(get("/api/music/lyrics?path=Live"), kDocumentNotFound);
  EXPECT_EQ(get("/api/music/cover?path=Live"), kDocumentNotFound);
  // The media route still answers as before.
  EXPECT_EQ(get("/api/music/media?path=Live/nothing.mp3"), kDocumentNotFound);
}

// tags.flac has an embedded PNG. plain.mp3 has no picture, so B/b.mp3 falls back to its folder's
// Folder.JPG, even in upper case. A/a.flac's embedded cover does not make folder A answer, since A
// holds no image file.
TEST_F(Tracks, CoversEmbeddedAndFromTheFolder) {
  const std::string png = read_file(fixtures() / "tracks/cover.png");
  const std::string jpeg = read_file(fixtures() / "tracks/cover.jpg");
  add("tracks/tags.flac", "A/a.flac");
  add("tracks/plain.mp3", "B/b.mp3");
  add("tracks/cover.jpg", "B/Folder.JPG");
  add("tracks/plain.mp3", "C/c.mp3");
  EXPECT_EQ(get("/api/music/cover?path=A/a.flac"), answer("200 OK", "image/png", png));
  EXPECT_EQ(get("/api/music/cover?path=B/b.mp3"), answer("200 OK", "image/jpeg", jpeg));
  EXPECT_EQ(get("/api/music/cover?path=B"), answer("200 OK", "image/jpeg", jpeg));
  EXPECT_EQ(get("/api/music/cover?path=C/c.mp3"), kDocumentNotFound);
  EXPECT_EQ(get("/api/music/cover?path=A"), kDocumentNotFound);
}

TEST_F(Tracks, LyricsInEveryEncodingComeBackAsUtf8) {
  const struct {
    const char* file;
    const char* utf8;
    const char* encoding;
  } cases[] = {
      {"chinese-utf8.lrc", "chinese.utf8", "UTF-8"},
      {"chinese-utf8-bom.lrc", "chinese.utf8", "UTF-8"},
      {"chinese-utf16le-bom.lrc", "chinese.utf8", "UTF-16LE"},
      {"chinese-gbk.lrc", "chinese.utf8", "GB18030"},
      {"traditional-big5.lrc", "traditional.utf8", "BIG5"},
      {"japanese-sjis.lrc", "japanese.utf8", "SHIFT_JIS"},
  };
  // Each case adds a track and an .lrc of the same stem, so the lyrics route can find the sidecar
  // from the track. The .lrc is also asked for directly.
  for (const auto& c : cases) {
    // As the sidecar of a track, and asked for as itself.
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).size() - 4);
    add("tracks/plain.mp3", stem + ".mp3");
    add(std::string("lyrics/") + c.file, c.file);
    const std::string text = read_file(fixtures() / "lyrics" / c.utf8);
    // The expected answer names the file's own encoding and carries the text as UTF-8, read from
    // the matching .utf8 fixture.
    EXPECT_EQ(get("/api/music/lyrics?path=" + stem + ".mp3"), lyrics_answer(c.encoding, text))
        << c.file;
    EXPECT_EQ(get(std::string("/api/music/lyrics?path=") + c.file), lyrics_answer(c.encoding, text))
        << c.file;
  }
  // Embedded, and none at all.
  add("tracks/id3v23-latin1.mp3", "embedded.mp3");
  // Lyrics embedded in an ID3v2.3 tag are named ISO-8859-1.
  EXPECT_EQ(get("/api/music/lyrics?path=embedded.mp3"),
            lyrics_answer("ISO-8859-1", "embedded lyric line"));
  add("tracks/plain.flac", "none.flac");
  EXPECT_EQ(get("/api/music/lyrics?path=none.flac"), kDocumentNotFound);
  add("lyrics/empty.lrc", "empty.lrc");
  // An empty .lrc still answers with an empty UTF-8 text, unlike a track that has no lyrics at
  // all.
  EXPECT_EQ(get("/api/music/lyrics?path=empty.lrc"), lyrics_answer("UTF-8", ""));
}

// TagLib's malformed files, and good files cut short, as every audio kind
// the tree lists: each of the three routes answers each of them in bounded
// time, and the service stays up.
TEST_F(Tracks, MalformedFilesGetAnAnswer) {
  // Each byte string is written once per extension, so the same bytes reach every parser the
  // extension selects.
  const char* kinds[] = {".mp3", ".flac", ".wav", ".m4a", ".aac",
                         ".ogg", ".opus", ".wma", ".ape", ".mp4"};
  std::vector<std::string> names;
  int serial = 0;
  auto add_bytes = [&](const std::string& bytes) {
    for (const char* kind : kinds) {
      // The serial keeps names unique across all byte strings: the first gives bad1.mp3 through
      // bad10.mp4.
      const std::string name = "bad" + std::to_string(++serial) + kind;
      write_file(music() / name, bytes);
      names.push_back(name);
    }
  };
  fs::create_directories(music());
  for (const auto& entry : fs::directory_iterator(fixtures() / "bad")) {
    add_bytes(read_file(entry.path()));
  }
  for (const char* good : {"tags.flac", "id3v23-utf16.mp3", "aac.m4a", "tags.wma", "tagged.ape",
                           "tags.ogg"}) {
    const std::string bytes = read_file(fixtures() / "tracks" / good);
    // Each good file is cut at 10 bytes, at a third and at two thirds: six files times three cuts
    // times ten kinds makes 180 names.
    for (const std::size_t cut : {std::size_t{10}, bytes.size() / 3, bytes.size() * 2 / 3}) {
      add_bytes(bytes.substr(0, cut));
    }
  }
  // Above 200 names means the bad folder gave at least three files: 180 + 3 × 10 = 210.
  ASSERT_GT(names.size(), 200u);
  auto slowest = milliseconds(0);
  for (const std::string& name : names) {
    for (const char* route : {"info", "cover", "lyrics"}) {
      const auto start = std::chrono::steady_clock::now();
      const std::string answer = get(std::string("/api/music/") + route + "?path=" + name, 10000ms);
      slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(
                                      std::chrono::steady_clock::now() - start));
      // Only a 200 answer or kDocumentNotFound counts as handled; any other answer, or nothing at
      // all, fails the check.
      const bool answered = answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 ||
                            answer == kDocumentNotFound;
      EXPECT_TRUE(answered) << route << " " << name << ":\n" << answer.substr(0, 300);
    }
  }
  std::printf("%zu malformed files, three routes each; slowest answer %lld ms\n", names.size(),
              static_cast<long long>(slowest.count()));
  expect_ping_answered();
}

// Big-endian bytes of an atom header with a 64-bit size: 1, the type, the size.
std::string large_atom(const char* type, std::uint64_t size) {
  // A 32-bit size of 1 means the real size follows the type as 64 bits, making a 16-byte header.
  // The loop writes those 8 bytes most significant first.
  std::string header("\0\0\0\1", 4);
  header += type;
  for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>(size >> shift);
  return header;
}

// A file past 4 GiB whose atoms claim 64-bit sizes, the innermost (hdlr)
// 2^32 + 64 bytes: a length that once lost its upper bits between the size
// of a buffer and the read into it. Sparse, so it costs no disk. Every route
// that reads a track answers it, and the service stays up.
TEST_F(Tracks, AFilePastFourGibibytesWithHugeAtomsGetsAnAnswer) {
  // The head holds 20 bytes of ftyp plus four 16-byte headers, 84 bytes in all. resize_file fills
  // the rest of the file with zeros.
  constexpr std::uint64_t kFileSize = (std::uint64_t{1} << 32) + 108;
  // The ftyp atom's own size field gives 20, its full length here.
  std::string head("\0\0\0\x14" "ftypM4A \0\0\0\0M4A ", 20);
  // moov starts at byte 20 and trak at 36, and mdia starts at 52. Their sizes are 2^32 + 88, 2^32
  // + 72 and 2^32 + 56, so each one ends exactly at the file's end, 2^32 + 108.
  const std::uint64_t moov = kFileSize - head.size();
  head += large_atom("moov", moov);
  head += large_atom("trak", moov - 16);
  head += large_atom("mdia", moov - 32);
  head += large_atom("hdlr", (std::uint64_t{1} << 32) + 64);
  fs::create_directories(music() / "Big");
  write_file(music() / "Big" / "huge.m4a", head);
  fs::resize_file(music() / "Big" / "huge.m4a", kFileSize);
  // The ping after each route ties a hang or crash to the route that caused it.
  for (const char* route : {"info", "cover", "lyrics", "decoded"}) {
    const std::string answer = get(std::string("/api/music/") + route + "?path=Big/huge.m4a", 60000ms);
    EXPECT_EQ(answer.rfind("HTTP/1.1 ", 0), 0u) << route << ":\n" << answer.substr(0, 300);
    expect_ping_answered();
  }
  bool listed = false;
  // The library is listed by a background scan, so the listing is asked again, up to 120 s, until
  // it names the file. listed keeps the last outcome for the check that follows.
  eventually(
      [&] {
        const std::string answer = get("/api/music/library", 60000ms);
        listed = answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
                 answer.find("{\"path\":\"Big/huge.m4a\"") != std::string::npos;
        return listed;
      },
      120s, 500ms);
  EXPECT_TRUE(listed);
  expect_ping_answered();
}

}  // namespace
}  // namespace blackbox
