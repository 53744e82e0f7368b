// Albums, artists and search seen from outside, over files tagged by
// Debian's tools (catalog_fixtures.sh) as collections hold them: discs in
// one folder and in two, compilations, one album name by two artists,
// missing album artists, several artists in one tag, Chinese names in both
// scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixtures.h"
#include "harness.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

fs::path catalog_fixtures() {
  static const fs::path made = [] {
    const char* script = std::getenv("TESSAVIN_CATALOG_FIXTURES");
    const char* out = std::getenv("TESSAVIN_CATALOG_OUT");
    if (script == nullptr || out == nullptr) return fs::path();
    if (run_command({"/bin/sh", script, out}) != 0) return fs::path();
    return fs::path(out);
  }();
  return made;
}

// Every value of "key" in the order it comes, as written (strings without
// their quotes).
std::vector<std::string> values(const std::string& body, const std::string& key) {
  std::vector<std::string> found;
  const std::string marker = "\"" + key + "\":";
  for (auto at = body.find(marker); at != std::string::npos; at = body.find(marker, at + 1)) {
    std::size_t start = at + marker.size();
    std::size_t end = 0;
    if (body[start] == '"') {
      end = body.find('"', ++start);
    } else {
      end = body.find_first_of(",}]", start);
    }
    found.push_back(body.substr(start, end - start));
  }
  return found;
}

// "name|albumArtist|tracks|discs" for each album of an answer's "albums".
std::vector<std::string> albums_of(const std::string& answer) {
  const auto from = answer.find("\"albums\":[");
  const std::string body = from == std::string::npos ? "" : answer.substr(from);
  const auto names = values(body, "name");
  const auto artists = values(body, "albumArtist");
  const auto tracks = values(body, "tracks");
  const auto discs = values(body, "discs");
  std::vector<std::string> out;
  for (std::size_t i = 0; i < artists.size() && i < names.size(); ++i) {
    out.push_back(names[i] + "|" + artists[i] + "|" + tracks[i] + "|" + discs[i]);
  }
  return out;
}

class Catalog : public RunningService {
 protected:
  void SetUp() override {
    ASSERT_FALSE(catalog_fixtures().empty()) << "the catalog's files could not be made";
    RunningService::SetUp();
    fs::copy(catalog_fixtures() / "music", install.app / "data" / "music",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // An answer once the walk that takes in the files is done.
  Reply settled(const std::string& target) {
    Reply answer;
    for (int i = 0; i < 120; ++i) {
      answer = get(port, target);
      if (answer.status != "202 Accepted") break;
    }
    EXPECT_EQ(answer.status, "200 OK") << target << ": " << answer.body;
    return answer;
  }
};

TEST_F(Catalog, TracksComeTogetherAsTheirOwnersKnowTheirAlbums) {
  const Reply answer = settled("/api/music/albums?limit=500");
  EXPECT_EQ(values(answer.body, "total"), std::vector<std::string>{"10"});
  const std::vector<std::string> expected = {
      "淡淡幽情|鄧麗君|2|1",  // 鄧麗君 and 邓丽君 are one album artist
      "Double|Band|2|2",      // two discs in one folder
      "Duets|Artist One|3|1",
      "Greatest Hits|ABBA|1|1",  // one name, two album artists: two albums
      "Greatest Hits|Queen|1|1",
      "黑白灰|陈奕迅|1|1",             // one artist, no album artist
      "Mixtape|Various Artists|2|1",   // artists differ
      "Now Hits|Various Artists|2|1",  // marked a compilation
      "Split|Solo|2|2",                // discs in CD1 and CD2
      "叶惠美|周杰伦|1|1",
  };
  EXPECT_EQ(albums_of(answer.body), expected);

  // By year, latest first; filtered by year and by artist.
  EXPECT_EQ(values(settled("/api/music/albums?sort=year&limit=3").body, "year"),
            (std::vector<std::string>{"2003", "2003", "1983"}));
  EXPECT_EQ(albums_of(settled("/api/music/albums?year=1983").body),
            std::vector<std::string>{"淡淡幽情|鄧麗君|2|1"});
  // A page of one, the second.
  const Reply page = settled("/api/music/albums?offset=1&limit=1");
  EXPECT_EQ(albums_of(page.body), std::vector<std::string>{"Double|Band|2|2"});
  EXPECT_EQ(values(page.body, "total"), std::vector<std::string>{"10"});

  // One album: its tracks in disc and track order, as the library gives them.
  const std::string split =
      values(settled("/api/music/albums?sort=name&offset=8&limit=1").body, "id").at(0);
  const Reply album = settled("/api/music/album?id=" + split);
  EXPECT_EQ(values(album.body, "path"),
            (std::vector<std::string>{"Solo/Split/CD1/01.mp3", "Solo/Split/CD2/01.mp3"}));
  EXPECT_EQ(values(album.body, "cover"), std::vector<std::string>{"Solo/Split/CD1/01.mp3"});
}

TEST_F(Catalog, ArtistsAreFiledUnderTheirLetters) {
  const Reply answer = settled("/api/music/artists?limit=500");
  // Each letter once for its group, then once on each of its artists.
  EXPECT_EQ(
      values(answer.body, "letter"),
      (std::vector<std::string>{"A", "A", "A", "A", "A", "B", "B", "B", "C", "C", "D", "D", "F",
                                "F", "M", "M", "Q", "Q", "S", "S", "S", "V", "V", "Z", "Z"}));
  // Chinese names by their pinyin: 陈 (chen) before 邓 (deng) before 周 (zhou).
  const std::vector<std::string> names = values(answer.body, "name");
  EXPECT_EQ(names,
            (std::vector<std::string>{"ABBA", "Alpha", "Artist One", "Artist Two", "Band",
                                      "The Beatles", "陈奕迅", "鄧麗君", "费玉清", "Mala", "Queen",
                                      "Simon & Garfunkel", "Solo", "Various Artists", "周杰伦"}));
  const auto at = [&names](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  // Several artists in one tag are each an artist of their own: repeated
  // Vorbis comments, an ID3v2.4 list, a separator.
  for (const char* name : {"Artist Two", "Mala", "费玉清", "Simon & Garfunkel"}) {
    EXPECT_NE(at(name), static_cast<long>(names.size())) << name;
  }

  const std::string jay = values(settled("/api/music/search?q=zjl").body, "id").at(0);
  const Reply artist = settled("/api/music/artist?id=" + jay);
  EXPECT_EQ(albums_of(artist.body),
            (std::vector<std::string>{"Duets|Artist One|3|1", "叶惠美|周杰伦|1|1"}));
}

TEST_F(Catalog, SearchFindsNamesInAnyScriptPinyinOrInitials) {
  struct Case {
    const char* query;  // as a page sends it, percent-encoded
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"%E9%82%93%E4%B8%BD%E5%90%9B", {"月亮代表我的心", "小城故事"}},  // 邓丽君
      {"%E9%84%A7%E9%BA%97%E5%90%9B", {"月亮代表我的心", "小城故事"}},  // 鄧麗君
      {"dlj", {"月亮代表我的心", "小城故事"}},
      {"deng+li+jun", {"月亮代表我的心", "小城故事"}},
      {"yldbwdx", {"月亮代表我的心"}},
      {"%E5%8D%81%E5%B9%B4", {"十年"}},  // 十年, exact
      {"qingtian", {"晴天"}},
      {"fyq", {"千里之外"}},  // one of two artists in its tag, by initials
      {"LET+IT", {"Let It Be"}},
      {"%EF%BC%AC%EF%BD%85%EF%BD%94", {"Let It Be"}},  // Ｌｅｔ, full-width
      {"%22%20OR%20%27", {}},                          // " OR '
      {"NEAR(let)", {}},
      {"%ZZ%", {}},
      {"%FF%FE", {}},
  };
  for (const Case& c : cases) {
    const Reply answer = settled(std::string("/api/music/search?q=") + c.query);
    const auto tracks_at = answer.body.find("\"tracks\":[");
    ASSERT_NE(tracks_at, std::string::npos) << c.query;
    EXPECT_EQ(values(answer.body.substr(tracks_at), "title"), c.titles) << c.query;
  }
  // Bytes that are not UTF-8 come back as U+FFFD, never raw.
  EXPECT_NE(settled("/api/music/search?q=%FF%FEa")
                .body.find("\"query\":\"\xEF\xBF\xBD\xEF\xBF\xBD"
                           "a\""),
            std::string::npos);
  const Reply albums = settled("/api/music/search?q=ddyq");
  EXPECT_NE(albums.body.find("\"albums\":[{\"id\":"), std::string::npos) << albums.body;
  const Reply long_query = settled("/api/music/search?q=" + std::string(10000, 'a'));
  EXPECT_NE(long_query.body.find("\"totals\":{\"artists\":0,\"albums\":0,\"tracks\":0}"),
            std::string::npos);
}

// The width and height in a JPEG's frame header.
std::string jpeg_size(const std::string& jpeg) {
  std::size_t at = 2;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  while (at + 9 < jpeg.size() && byte(at) == 0xFF) {
    if (byte(at + 1) >= 0xC0 && byte(at + 1) <= 0xC3) {
      return std::to_string(byte(at + 7) << 8 | byte(at + 8)) + "x" +
             std::to_string(byte(at + 5) << 8 | byte(at + 6));
    }
    at += 2 + (byte(at + 2) << 8 | byte(at + 3));
  }
  return "none";
}

TEST_F(Catalog, CoversComeAsThumbnailsOfTheSizeAsked) {
  settled("/api/music/albums");
  const Reply big = get(port, "/api/music/cover?path=Band/Double/01.flac&size=300");
  EXPECT_EQ(big.status, "200 OK");
  EXPECT_EQ(jpeg_size(big.body), "300x300");
  // From the cache the second time: the same bytes.
  EXPECT_EQ(get(port, "/api/music/cover?path=Band/Double/01.flac&size=300").body, big.body);
  EXPECT_EQ(jpeg_size(get(port, "/api/music/cover?path=Band/Double&size=32").body), "32x32");
  EXPECT_EQ(jpeg_size(get(port, "/api/music/cover?path=Solo/Split/CD1/01.mp3&size=120").body),
            "120x40");
  // Never larger than the image itself.
  EXPECT_EQ(jpeg_size(get(port, "/api/music/cover?path=Solo/Split/CD1/01.mp3&size=1024").body),
            "600x200");
  // Without a size, the cover as it is.
  EXPECT_EQ(get(port, "/api/music/cover?path=Band/Double/01.flac").body,
            read_file(install.app / "data" / "music" / "Band" / "Double" / "cover.jpg"));
  EXPECT_TRUE(fs::is_directory(install.app / "TessavinServer-thumbnails"));

  const struct {
    const char* target;
    const char* status;
    const char* body;
  } refused[] = {
      {"/api/music/cover?path=Mixtape/1.mp3&size=300", "422 Unprocessable Entity",
       "{\"error\":\"cover unreadable\"}"},
      {"/api/music/cover?path=Band/Double/01.flac&size=31", "400 Bad Request",
       "{\"error\":\"invalid size\"}"},
      {"/api/music/cover?path=Band/Double/01.flac&size=1025", "400 Bad Request",
       "{\"error\":\"invalid size\"}"},
      {"/api/music/cover?path=Band/Double/01.flac&size=3e2", "400 Bad Request",
       "{\"error\":\"invalid size\"}"},
      {"/api/music/cover?path=Now/01.flac&size=300", "404 Not Found", nullptr},
      {"/api/music/cover?path=../x.flac&size=300", "400 Bad Request", nullptr},
  };
  for (const auto& c : refused) {
    const Reply answer = get(port, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    if (c.body) {
      EXPECT_EQ(answer.body, c.body) << c.target;
    }
  }
  expect_ping_answered();
}

TEST_F(Catalog, BadIdsAndParametersAreRefused) {
  settled("/api/music/albums");
  const struct {
    const char* target;
    const char* status;
    const char* body;
  } cases[] = {
      {"/api/music/album?id=0000000000000001", "404 Not Found", "{\"error\":\"album not found\"}"},
      {"/api/music/album?id=%27%20OR%201%3D1", "404 Not Found", "{\"error\":\"album not found\"}"},
      {"/api/music/album", "400 Bad Request", "{\"error\":\"invalid id\"}"},
      {"/api/music/artist?id=zz", "404 Not Found", "{\"error\":\"artist not found\"}"},
      {"/api/music/albums?sort=size", "400 Bad Request", "{\"error\":\"invalid sort\"}"},
      {"/api/music/albums?limit=-1", "400 Bad Request", "{\"error\":\"invalid limit\"}"},
      {"/api/music/years?offset=x", "400 Bad Request", "{\"error\":\"invalid offset\"}"},
      {"/api/music/albums?year=20000", "400 Bad Request", "{\"error\":\"invalid year\"}"},
  };
  for (const auto& c : cases) {
    const Reply answer = get(port, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
  // More than a page may hold gives a full page.
  EXPECT_EQ(values(settled("/api/music/genres?limit=100000").body, "offset"),
            std::vector<std::string>{"0"});
  expect_ping_answered();
}

}  // namespace
}  // namespace blackbox
