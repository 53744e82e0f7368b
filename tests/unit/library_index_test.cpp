/*
 * Tests for the library index: how entries are encoded to bytes and decoded back, which bytes the
 * decoder refuses, and loading and saving it as a file. Every failed decode is expected to leave
 * the output list empty, even when it held entries before. Forged files get valid checksums from
 * with_checksum, so they are refused for what they hold and not for a bad checksum. Failures in
 * the platform's file calls are simulated through PlatformOverride.
 */
#include "library/library_index.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "index_checksum.h"
#include "service/paths.h"
#include "temp_dir.h"

namespace {

// Five entries cover the edge cases: an invalid stamp, names with quotes, backslashes, a newline
// and non-ASCII bytes, and a disc image whose facts are an array of tracks with a sheets value.
LibraryEntries sample() {
  LibraryEntries entries(5);
  entries[0] = {"A.flac", {1234, 1700000000123456789}, true, "{\"title\":\"A\",\"year\":1999}"};
  entries[1] = {"Live/01 \"Intro\"\\.MP3", {0, -5}, true, "{}"};
  // The two stamp numbers sit at the ends of their unsigned and signed ranges, so neither may be
  // clipped or read with the wrong sign.
  entries[2] = {"\xe6\xad\x8c/x\ny.ogg", {UINT64_MAX, INT64_MIN + 1}, false, "{}"};
  // A record is cut by length, never by a delimiter: newlines in names and
  // any bytes in the facts' strings stay as they were.
  entries[3] = {".hidden.mp3", {7, 0}, true, "{\"title\":\"line\\nbreak \xff\",\"x\":[\n1]}"};
  // A disc image: its tracks, and the fingerprint of its folder's sheets.
  entries[4] = {"Disc/CDImage.flac",
                {9, 9},
                true,
                "[{\"path\":\"Disc/CDImage.flac:1\"},{\"path\":\"Disc/CDImage.flac:2\"}]",
                UINT64_MAX};
  return entries;
}

// The size is asserted first so the loop cannot index past the shorter list.
void expect_same(const LibraryEntries& a, const LibraryEntries& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].path, b[i].path);
    EXPECT_EQ(a[i].stamp, b[i].stamp) << a[i].path;
    EXPECT_EQ(a[i].stamp_valid, b[i].stamp_valid) << a[i].path;
    EXPECT_EQ(a[i].info, b[i].info) << a[i].path;
    EXPECT_EQ(a[i].sheets, b[i].sheets) << a[i].path;
  }
}

TEST(LibraryIndex, RoundTrips) {
  LibraryEntries back;
  ASSERT_TRUE(decode_library_index(encode_library_index(sample()), back));
  expect_same(back, sample());
  // back still holds five entries here, so a passing check shows that decode replaces the list
  // instead of adding to it.
  ASSERT_TRUE(decode_library_index(encode_library_index({}), back));
  EXPECT_TRUE(back.empty());
}

// Every cut and every changed byte of a real index is refused, and nothing
// of it is kept.
TEST(LibraryIndex, RefusesEveryCutAndEveryAlteredByte) {
  const std::string bytes = encode_library_index(sample());
  LibraryEntries out;
  // Every proper prefix is refused, from empty up to one byte short. out is refilled each time so
  // the check can see that a failure clears it.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    out = sample();
    EXPECT_FALSE(decode_library_index(bytes.substr(0, length), out)) << "cut at " << length;
    EXPECT_TRUE(out.empty());
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    std::string altered = bytes;
    // Flipping bit 0x20 changes one byte, for example 'a' to 'A'. Each such change must be caught.
    altered[at] = static_cast<char>(altered[at] ^ 0x20);
    EXPECT_FALSE(decode_library_index(altered, out)) << "byte " << at;
  }
  EXPECT_FALSE(decode_library_index(bytes + "\n", out));
  EXPECT_FALSE(decode_library_index(bytes + bytes, out));
}

TEST(LibraryIndex, RefusesForeignFiles) {
  const std::string current = encode_library_index(sample());
  // body is everything before the checksum trailer. Since with_checksum(body) rebuilds the file
  // exactly, each forged variant below carries a correct checksum.
  const std::string body = current.substr(0, current.rfind("checksum "));
  ASSERT_EQ(with_checksum(body), current);
  const std::string records = body.substr(body.find('\n') + 1);
  // The first two fields are the lengths of the path and the facts, 6 for "a.flac" and 2 for "{}".
  // The variants below break these fields or the others.
  const std::string one = "6 2 1 1 0 1\na.flac{}\n";
  for (const std::string& bytes : {
           std::string(),
           std::string("[]"),
           std::string("{\"tracks\":[]}"),
           std::string(4096, '\0'),
           body,
           // Another build's index: read afresh, never trusted.
           with_checksum("tessavin-library-index 1 1.4.0\n" + records),
           with_checksum("tessavin-library-index 3 1.5.0\n" + records),
           // The format before disc images.
           with_checksum("tessavin-library-index 1 1.5.0\n" + records),
           // Counts and lengths that do not add up.
           with_checksum("tessavin-library-index 2 1.5.0\n2\n" + one),
           with_checksum("tessavin-library-index 2 1.5.0\n0\n" + one),
           with_checksum("tessavin-library-index 2 1.5.0\n99999999999999999999999\n"),
           with_checksum("tessavin-library-index 2 1.5.0\n1\n6 3 1 1 0 1\na.flac{}\n"),
           with_checksum("tessavin-library-index 2 1.5.0\n1\n6 2 1 1 0 2\na.flac{}\n"),
           with_checksum("tessavin-library-index 2 1.5.0\n1\n6 2 -1 1 0 1\na.flac{}\n"),
           with_checksum("tessavin-library-index 2 1.5.0\n1\n6 2 1 1 0 1 \na.flac{}\n"),
           with_checksum("tessavin-library-index 2 1.5.0\n1\n+6 2 1 1 0 1\na.flac{}\n"),
           with_checksum("tessavin-library-index 2 1.5.0\n1\n6 2 18446744073709551616 1 0 1\n"
                         "a.flac{}\n"),
       }) {
    LibraryEntries out;
    EXPECT_FALSE(decode_library_index(bytes, out)) << bytes.substr(0, 60);
    EXPECT_TRUE(out.empty());
  }
  LibraryEntries out;
  // The same record under a matching count of 1 is accepted. This shows the refusals above come
  // from what each file holds.
  EXPECT_TRUE(
      decode_library_index(with_checksum("tessavin-library-index 2 1.5.0\n1\n" + one), out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].path, "a.flac");
}

// A whole file with a good checksum still has to hold records the service
// could have written: its facts go into answers as they are.
TEST(LibraryIndex, RefusesRecordsTheServiceNeverWrites) {
  // Each record encodes without complaint but is refused on decode. Paths must be non-empty and
  // relative, with no empty, "." or ".." segment and no trailing slash. The facts must be a single
  // whole object, or a non-empty array of whole objects.
  for (const LibraryEntry& bad : std::vector<LibraryEntry>{
           {"", {}, true, "{}"},
           {"../outside.mp3", {}, true, "{}"},
           {"a/../b.mp3", {}, true, "{}"},
           {"a//b.mp3", {}, true, "{}"},
           {"/a.mp3", {}, true, "{}"},
           {"a/", {}, true, "{}"},
           {"./a.mp3", {}, true, "{}"},
           {"a.mp3", {}, true, ""},
           {"a.mp3", {}, true, "\"title\""},
           {"a.mp3", {}, true, "{\"a\":1},{\"b\":2}"},
           {"a.mp3", {}, true, "{\"a\":\"}"},
           {"a.mp3", {}, true, "{\"a\":1"},
           {"a.mp3", {}, true, "[]"},
           {"a.mp3", {}, true, "[1]"},
           {"a.mp3", {}, true, "[{}"},
           {"a.mp3", {}, true, "[{}],[{}]"},
       }) {
    LibraryEntries out;
    EXPECT_FALSE(decode_library_index(encode_library_index({bad}), out))
        << bad.path << " " << bad.info;
  }
}

// What may go into an answer as it is: one whole object, nothing around it.
TEST(LibraryIndex, TellsAWholeJsonObject) {
  for (const char* good :
       {"{}", "{\"a\":1}", "{\"a\":-1.5e+3,\"b\":[true,false,null,\"x\"],\"c\":{\"d\":[]}}",
        "{\"t\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9 \xe6\xad\x8c\"}", "{ \"a\" : 0 }"}) {
    EXPECT_TRUE(is_json_object(good)) << good;
  }
  // This value opens 100 arrays and closes none, and it must be refused.
  std::string deep = "{\"a\":";
  for (int i = 0; i < 100; ++i) deep += "[";
  for (const std::string& bad :
       {std::string(), std::string("[]"), std::string("\"a\""), std::string("{"),
        std::string("{\"a\":1}x"), std::string("{\"a\":1},{\"b\":2}"), std::string("{\"a\"}"),
        std::string("{\"a\":01}"), std::string("{\"a\":1.}"), std::string("{\"a\":tru}"),
        std::string("{\"a\":\"\n\"}"), std::string("{\"a\":\"\\x\"}"),
        std::string("{\"a\":\"\\u12\"}"), std::string("{\"a\":[1,]}"), std::string("{,}"),
        std::string("{\"a\":1,}"), std::string("{a:1}"), deep}) {
    EXPECT_FALSE(is_json_object(bad)) << bad;
  }
}

TEST(LibraryIndex, FileRoundTripAndMissingOrOddFiles) {
  TempDir dir;
  const WideString file = dir.wide("index.dat");
  LibraryEntries out = sample();
  // A missing file fails, and the entries that were in out are dropped.
  EXPECT_FALSE(load_library_index(file, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(save_library_index(file, sample()));
  ASSERT_TRUE(load_library_index(file, out));
  expect_same(out, sample());
  // Only index.dat remains, so the save left no temporary file behind.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"index.dat"});  // no temporary file left

  write_file(dir.path / "index.dat", "garbage");
  EXPECT_FALSE(load_library_index(file, out));
  // Opening a folder as the index fails too.
  EXPECT_FALSE(load_library_index(dir.path.u16string(), out));  // a folder
}

// A count is the file's claim: one no file of that size can hold is refused
// before anything is made for it, even when the checksum holds.
TEST(LibraryIndex, ACountTheFileCannotHoldIsRefused) {
  const std::string encoded = encode_library_index(sample());
  const std::size_t count_at = encoded.find('\n') + 1;
  const std::size_t count_end = encoded.find('\n', count_at);
  // records starts at the newline that ends the count line, so pasting header + count + records
  // swaps only the count text.
  const std::string records = encoded.substr(count_end, encoded.rfind("checksum ") - count_end);
  LibraryEntries out;
  ASSERT_TRUE(decode_library_index(
      with_checksum(encoded.substr(0, count_at) + std::to_string(sample().size()) + records), out));
  // With five records, a count of 3 leaves records over, while the other two claim more than the
  // file could hold.
  for (const char* count : {"400000000", "18446744073709551615", "3"}) {
    const std::string planted = with_checksum(encoded.substr(0, count_at) + count + records);
    EXPECT_FALSE(decode_library_index(planted, out)) << count;
    EXPECT_TRUE(out.empty()) << count;
  }
}

TEST(LibraryIndex, ReadFailuresGiveNoEntries) {
  TempDir dir;
  const WideString file = dir.wide("index.dat");
  ASSERT_TRUE(save_library_index(file, sample()));
  PlatformOverride fake;
  // Every read returns -1 (an error), so the load must fail and leave out empty.
  fake.ops.read_file = [](FileHandle, char*, std::size_t) -> long { return -1; };
  LibraryEntries out = sample();
  EXPECT_FALSE(load_library_index(file, out));
  EXPECT_TRUE(out.empty());
  fake.ops.read_file = native_platform().read_file;
  fake.ops.file_size = [](FileHandle, std::uint64_t& size) {
    // The file claims to be 2^40 bytes, and the load refuses that size.
    size = std::uint64_t{1} << 40;
    return true;
  };
  EXPECT_FALSE(load_library_index(file, out));
}

TEST(LibraryIndex, LivesInTheBaseDirectory) {
  set_service_directories(u"B");
  // The file name is joined to the base directory with the platform's first path separator.
  EXPECT_EQ(library_index_path(),
            u"B" + WideString(1, platform().path_separators[0]) + u"TessavinServer-library.dat");
}

TEST(LibraryIndex, TrackObjectsStartWithThePath) {
  std::string out;
  // The path comes first with its quote escaped, then the members of the facts. With facts of
  // "{}", the object holds only the path.
  append_library_track({"a\"b/c.mp3", {}, true, "{}"}, out);
  out += ',';
  append_library_track({"x.flac", {}, true, "{\"title\":\"T\",\"trackNumber\":2}"}, out);
  EXPECT_EQ(out,
            "{\"path\":\"a\\\"b/c.mp3\"},{\"path\":\"x.flac\",\"title\":\"T\",\"trackNumber\":2}");
}

}  // namespace
