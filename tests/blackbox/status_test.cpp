// The status page at "/": for the user's own browser, in the reader's
// language, every name from the disk escaped; every other request for "/"
// answered as before the page.
#include <gtest/gtest.h>

#include <filesystem>

#include "answers.h"
#include "fixtures.h"
#include "harness.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StatusPage : public RunningService {
 protected:
  fs::path music() const { return install.app / "data" / "music"; }
  std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
  std::string page(const std::string& headers = "") {
    return blackbox::exchange(port, "GET / HTTP/1.1\r\n" + host() + headers + "\r\n").received;
  }
  static std::string body_of(const std::string& answer) {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
  }
};

TEST_F(StatusPage, ShowsTheServiceToItsOwnBrowserOnly) {
  const std::string answer = page();
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n", 0), 0u)
      << answer;
  const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
  // Nothing to load from anywhere, no frame around it, and no other site may
  // read it: no CORS header at all.
  EXPECT_NE(head.find("Content-Security-Policy: default-src 'none';"), std::string::npos) << head;
  EXPECT_NE(head.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(head.find("Access-Control-"), std::string::npos) << head;
  const std::string body = body_of(answer);
  EXPECT_NE(body.find("<td>1.5.0</td>"), std::string::npos) << body;
  EXPECT_NE(body.find("http://127.0.0.1:" + std::to_string(port) + "/"), std::string::npos);
  EXPECT_NE(body.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_EQ(body.find("src="), std::string::npos);
  EXPECT_EQ(body.find("href="), std::string::npos);

  const std::string chinese = body_of(page("Accept-Language: zh-CN,zh;q=0.9,en;q=0.8\r\n"));
  EXPECT_NE(chinese.find("<html lang=\"zh-Hans\">"), std::string::npos);
  EXPECT_NE(chinese.find("\xE6\xAD\xA3\xE5\x9C\xA8\xE8\xBF\x90\xE8\xA1\x8C"),
            std::string::npos);  // 正在运行

  // Anything else for "/" is what it was before the page.
  const std::string p = std::to_string(port);
  const struct {
    std::string request;
    const std::string& answer;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: attacker.example:" + p + "\r\n\r\n", expected::kNotFound},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", expected::kNotFound},
      {"GET / HTTP/1.1\r\n\r\n", expected::kNotFound},
      {"HEAD / HTTP/1.1\r\n" + host() + "\r\n", expected::kNotFound},
      {"POST / HTTP/1.1\r\n" + host() + "Content-Length: 0\r\n\r\n", expected::kNotFound},
      {"DELETE / HTTP/1.1\r\n" + host() + "\r\n", expected::kNotFound},
      {"get / HTTP/1.1\r\n" + host() + "\r\n", expected::kNotFound},
      {"GET /index.html HTTP/1.1\r\n" + host() + "\r\n", expected::kNotFound},
      {"OPTIONS / HTTP/1.1\r\n" + host() + "\r\n", expected::kPreflight},
  };
  for (const auto& c : cases)
    EXPECT_EQ(blackbox::exchange(port, c.request).received, c.answer) << c.request;
  // A query changes nothing and is shown nowhere.
  const std::string queried =
      blackbox::exchange(port,
                         "GET /?<script>x</script> HTTP/1.1\r\nHost: LOCALHOST:" + p + "\r\n\r\n")
          .received;
  EXPECT_EQ(queried.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(queried.find("<script>"), std::string::npos);
}

TEST_F(StatusPage, ListsLinkedFoldersEscapedAndPassesByThoseThatCannotBeReached) {
  // "<" and ">" are no part of a Windows name; "&" and "'" are.
  const fs::path elsewhere =
      install.root / (under_wine() ? "My & 'Music'" : "My <script>alert(1)<x> & 'Music'");
  fs::create_directories(elsewhere / "Album");
  write_file(elsewhere / "Album" / "song.mp3", "ID3");
  fs::create_directory_symlink(elsewhere, music() / "Tom & Jerry's");
  fs::create_directory_symlink(install.root / "gone", music() / "Gone");

  const std::string body = body_of(page());
  EXPECT_EQ(body.find("<script>"), std::string::npos) << body;
  const auto linked = body.find("<li><b>Tom &amp; Jerry&#39;s</b>");
  ASSERT_NE(linked, std::string::npos) << body;
  const std::string item = body.substr(linked, body.find("</li>", linked) - linked);
  EXPECT_NE(item.find("<span class=\"good\">(reachable)</span>"), std::string::npos) << item;
  if (!under_wine()) {
    EXPECT_NE(item.find("My &lt;script&gt;alert(1)&lt;x&gt; &amp; &#39;Music&#39;"),
              std::string::npos)
        << item;
  }
  // Wine does not show a link to a missing folder at all; Windows and Linux
  // show it, and say it cannot be reached.
  if (!under_wine()) {
    EXPECT_NE(body.find("<b>Gone</b> &rarr; " + (install.root / "gone").string() +
                        " <span class=\"bad\">(cannot be reached now"),
              std::string::npos)
        << body;
  }
  const std::string tree =
      blackbox::exchange(port, "GET /api/music/tree HTTP/1.1\r\n\r\n").received;
  EXPECT_NE(tree.find("Album/song.mp3"), std::string::npos) << tree;
  EXPECT_EQ(tree.find("Gone"), std::string::npos) << tree;
}

// The library's count: a scan that runs shows its progress and asks the
// browser to look again; a finished one shows the tracks.
TEST_F(StatusPage, ShowsTheLibrarysTrackCount) {
  fs::create_directories(music() / "Album");
  for (const char* name : {"1.mp3", "2.flac", "3.ogg"}) write_file(music() / "Album" / name, "x");
  std::string body;
  EXPECT_TRUE(eventually(
      [&] {
        body = body_of(page());
        return body.find("<td>3 tracks</td>") != std::string::npos;
      },
      30s))
      << body;
  EXPECT_EQ(body.find("http-equiv=\"refresh\""), std::string::npos) << body;
}

}  // namespace
}  // namespace blackbox
