// CUE sheets as rippers write them, the sheets no ripper should, and the
// image a sheet names.
#include "sheet/cue_sheet.h"

#include <gtest/gtest.h>

#include <string>

#include "sheet/disc_image.h"
#include "sheet/sheet_image.h"

namespace {

// A single-file sheet of the kind the best-known Windows ripper writes.
const char kSingleFile[] =
    "REM GENRE \"Chinese Pop\"\r\n"
    "REM DATE 1983\r\n"
    "REM DISCID 8A09A10B\r\n"
    "REM COMMENT \"ExactAudioCopy v1.6\"\r\n"
    "REM REPLAYGAIN_ALBUM_GAIN -6.20 dB\r\n"
    "CATALOG 4988005123456\r\n"
    "PERFORMER \"Teresa Teng\"\r\n"
    "TITLE \"Light Exquisite Feelings\"\r\n"
    "FILE \"CDImage.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"The Moon Represents My Heart\"\r\n"
    "    PERFORMER \"Teresa Teng\"\r\n"
    "    SONGWRITER \"Weng Ching-hsi\"\r\n"
    "    REM REPLAYGAIN_TRACK_GAIN -5.80 dB\r\n"
    "    ISRC JPPO08300001\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    TITLE \"Small Town Story\"\r\n"
    "    FLAGS DCP\r\n"
    "    INDEX 00 03:25:10\r\n"
    "    INDEX 01 03:27:12\r\n"
    "  TRACK 03 AUDIO\r\n"
    "    TITLE \"Sweet Honey\"\r\n"
    "    PERFORMER \"Someone Else\"\r\n"
    "    INDEX 01 07:01:74\r\n";

// REM lines become a key-to-rest map with quotes removed, kept on the disc before the first TRACK
// and on each track after it. INDEX 01 mm:ss:ff is stored as frames at 75 a second: 03:27:12 is
// (3*60+27)*75+12 = 15537.
TEST(CueSheet, ReadsTheDiscAndEachTrack) {
  CueSheet sheet;
  ASSERT_TRUE(parse_cue_sheet(kSingleFile, sheet));
  EXPECT_EQ(sheet.title, "Light Exquisite Feelings");
  EXPECT_EQ(sheet.performer, "Teresa Teng");
  EXPECT_EQ(sheet.remarks["GENRE"], "Chinese Pop");
  EXPECT_EQ(sheet.remarks["DATE"], "1983");
  EXPECT_EQ(sheet.remarks["COMMENT"], "ExactAudioCopy v1.6");
  EXPECT_EQ(sheet.remarks["REPLAYGAIN_ALBUM_GAIN"], "-6.20 dB");
  ASSERT_EQ(sheet.files.size(), 1u);
  EXPECT_EQ(sheet.files[0].name, "CDImage.wav");
  EXPECT_EQ(sheet.files[0].type, "WAVE");
  ASSERT_EQ(sheet.tracks.size(), 3u);
  EXPECT_EQ(sheet.tracks[0].title, "The Moon Represents My Heart");
  EXPECT_EQ(sheet.tracks[0].songwriter, "Weng Ching-hsi");
  EXPECT_EQ(sheet.tracks[0].remarks.at("REPLAYGAIN_TRACK_GAIN"), "-5.80 dB");
  EXPECT_EQ(sheet.tracks[1].number, 2);
  EXPECT_EQ(sheet.tracks[1].start, (3u * 60 + 27) * 75 + 12);
  EXPECT_EQ(sheet.tracks[1].performer, "");  // the disc's, when asked
  EXPECT_EQ(sheet.tracks[2].performer, "Someone Else");
  EXPECT_EQ(sheet.tracks[2].start, (7u * 60 + 1) * 75 + 74);
}

// At 44.1 kHz a CD frame is 588 samples, so track 2 starts at 15537*588 = 9135756. Each span ends
// at the next track's INDEX 01, which keeps track 2's pregap from INDEX 00 inside track 1. The
// last span runs to the file's length, even when that is not a whole frame.
TEST(CueSheet, SpansAreExactToTheSampleAndThePregapStaysBehind) {
  CueSheet sheet;
  ASSERT_TRUE(parse_cue_sheet(kSingleFile, sheet));
  const std::uint64_t t2 = ((3 * 60 + 27) * 75 + 12) * 588ull;
  const std::uint64_t t3 = ((7 * 60 + 1) * 75 + 74) * 588ull;
  const std::uint64_t total = t3 + 44100 * 200 + 17;  // not a whole CD frame
  const auto spans = cue_spans(sheet, 0, total, 44100);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].first, 0u);
  EXPECT_EQ(spans[0].end, t2);  // INDEX 00 of track 2 ends track 1
  EXPECT_EQ(spans[1].first, t2);
  EXPECT_EQ(spans[1].end, t3);
  EXPECT_EQ(spans[2].first, t3);
  EXPECT_EQ(spans[2].end, total);

  // 48 kHz: 640 a frame. A file that ends inside track 3's start leaves it out.
  const auto short_file = cue_spans(sheet, 0, t3 / 588 * 640, 48000);
  ASSERT_EQ(short_file.size(), 2u);
  EXPECT_EQ(short_file[1].first, t2 / 588 * 640);
  EXPECT_EQ(short_file[1].end, t3 / 588 * 640);
  // A rate of 0 gives no spans, and so does file index 1, which this sheet does not have.
  EXPECT_TRUE(cue_spans(sheet, 0, total, 0).empty());
  EXPECT_TRUE(cue_spans(sheet, 1, total, 44100).empty());
}

// Gaps appended to the file before: track 2's pregap ends 01.wav, its
// INDEX 01 opens 02.wav under a FILE line of its own.
TEST(CueSheet, AFileLineInsideATrackCarriesItsStart) {
  // Track 2's INDEX 00 is in file 0 but its INDEX 01 is in file 1, so the track belongs to file 1
  // and starts at frame 0 there.
  const char text[] =
      "FILE \"01 Intro.wav\" WAVE\n"
      "  TRACK 01 AUDIO\n"
      "    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n"
      "    TITLE \"Second\"\n"
      "    INDEX 00 02:58:20\n"
      "FILE \"02 Second.wav\" WAVE\n"
      "    INDEX 01 00:00:00\n"
      "  TRACK 03 AUDIO\n"
      "    INDEX 00 04:00:00\n"
      "    INDEX 01 04:02:00\n";
  CueSheet sheet;
  ASSERT_TRUE(parse_cue_sheet(text, sheet));
  ASSERT_EQ(sheet.tracks.size(), 3u);
  EXPECT_EQ(sheet.tracks[1].file, 1u);
  EXPECT_EQ(sheet.tracks[1].start, 0u);
  EXPECT_EQ(sheet.tracks[2].file, 1u);
  // File 0 holds only track 1, which runs to the file's end at 180 s and so takes in track 2's
  // pregap from 02:58:20.
  const auto first = cue_spans(sheet, 0, 44100 * 180, 44100);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].end, 44100u * 180);  // track 1 keeps track 2's pregap
  // In file 1, track 2 runs to track 3's INDEX 01 at 04:02:00, which is 242 s, so track 3's pregap
  // from 04:00:00 stays with track 2.
  const auto second = cue_spans(sheet, 1, 44100 * 300, 44100);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].track, 1u);
  EXPECT_EQ(second[0].end, 44100u * 242);

  // A gap at the start of the later file (INDEX 01 past 00:00:00 there)
  // goes with the track that opens the file: no sample of it is lost.
  const char gap_in_second[] =
      "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n";
  // The later file opens with INDEX 00 at 0 and INDEX 01 at 2 s. The span starts at sample 0, not
  // 88200.
  ASSERT_TRUE(parse_cue_sheet(gap_in_second, sheet));
  const auto opened = cue_spans(sheet, 1, 44100 * 60, 44100);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, 0u);
  EXPECT_EQ(opened[0].end, 44100u * 60);
}

// Each run builds the same sheet with one style of line end. It has a UTF-8 byte order mark before
// the first keyword, lower-case keywords, a track number with no leading zero, and a multibyte
// title that must come through unchanged.
TEST(CueSheet, LineEndsOrderOfMarkAndCaseDoNotMatter) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    std::string text =
        "\xEF\xBB\xBF"
        "file \"a.flac\" wave";
    text += eol;
    text += "track 1 audio";
    text += eol;
    text +=
        "title "
        "\"\xE6\x9C\x88\xE4\xBA\xAE\xE4\xBB\xA3\xE8\xA1\xA8\xE6\x88\x91\xE7\x9A\x84\xE5\xBF\x83\"";
    text += eol;
    text += "index 01 00:00:33";
    CueSheet sheet;
    ASSERT_TRUE(parse_cue_sheet(text, sheet)) << int(eol[0]);
    EXPECT_EQ(sheet.files[0].name, "a.flac");
    EXPECT_EQ(
        sheet.tracks[0].title,
        "\xE6\x9C\x88\xE4\xBA\xAE\xE4\xBB\xA3\xE8\xA1\xA8\xE6\x88\x91\xE7\x9A\x84\xE5\xBF\x83");
    // 00:00:33 is 33 frames, since zero minutes and zero seconds add nothing.
    EXPECT_EQ(sheet.tracks[0].start, 33u);
  }
}

TEST(CueSheet, SheetsThatCannotBeUsed) {
  // Track t starts at t minutes, so 99 tracks in strictly rising order parse. The track 100 row
  // below goes one past this limit.
  std::string ninety_nine = "FILE a.wav WAVE\n";
  for (int t = 1; t <= 99; ++t) {
    ninety_nine +=
        "TRACK " + std::to_string(t) + " AUDIO\nINDEX 01 " + std::to_string(t) + ":00:00\n";
  }
  CueSheet sheet;
  ASSERT_TRUE(parse_cue_sheet(ninety_nine, sheet));
  EXPECT_EQ(sheet.tracks.size(), 99u);

  // Each row must fail the whole parse: no FILE or no INDEX 01, a repeated track number or one
  // outside 1 to 99, starts that do not strictly rise, text beyond kMaxCueSheetBytes, or bytes
  // that form no sheet.
  const struct {
    const char* what;
    std::string text;
  } refused[] = {
      {"empty", ""},
      {"no FILE", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
      {"no INDEX 01", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"},
      {"a track repeated",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 01:00:00\n"},
      {"track 100", ninety_nine + "TRACK 100 AUDIO\nINDEX 01 200:00:00\n"},
      {"track 0", "FILE a.wav WAVE\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n"},
      {"backwards",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 02:00:00\nTRACK 02 AUDIO\nINDEX 01 01:00:00\n"},
      {"two tracks at one place",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 01:00:00\nTRACK 02 AUDIO\nINDEX 01 01:00:00\n"},
      {"too long", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n" +
                       std::string(kMaxCueSheetBytes, ' ')},
      {"binary junk", std::string("\x00\xFF\x01FILE\x00\"\"\x7F\x80", 11)},
  };
  for (const auto& c : refused) EXPECT_FALSE(parse_cue_sheet(c.text, sheet)) << c.what;
}

// A malformed INDEX 01 drops only track 2. Seconds must be under 60 and frames under 75, all three
// parts are required as plain digits with nothing after them, and a minute count of 1234567 is
// refused. The tracks that remain keep their numbers, 1 and 3.
TEST(CueSheet, BadIndexesDropOnlyTheirTrack) {
  const char* bad_indexes[] = {
      "00:60:00", "00:00:75", "1:2", "::", "-1:00:00", "00:00:00x", "1234567:00:00", ""};
  for (const char* index : bad_indexes) {
    const std::string text = std::string("FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n") +
                             "TRACK 02 AUDIO\nINDEX 01 " + index + "\n" +
                             "TRACK 03 AUDIO\nINDEX 01 09:00:00\n";
    CueSheet sheet;
    ASSERT_TRUE(parse_cue_sheet(text, sheet)) << index;
    ASSERT_EQ(sheet.tracks.size(), 2u) << index;
    EXPECT_EQ(sheet.tracks[1].number, 3) << index;
  }
  // A quote left open runs to the line's end; a NUL is a byte like another.
  CueSheet sheet;
  // The explicit length keeps the embedded NUL. The text is 64 bytes, so 63 also drops the final
  // newline, which shows that a last line without one still parses.
  ASSERT_TRUE(parse_cue_sheet(std::string("FILE \"a b.wav WAVE\nTRACK 01 AUDIO\nTITLE \"x\0y\"\n"
                                          "INDEX 01 00:00:00\n",
                                          63),
                              sheet));
  EXPECT_EQ(sheet.files[0].name, "a b.wav WAVE");
  EXPECT_EQ(sheet.tracks[0].title, std::string("x\0y", 3));
}

}  // namespace

namespace {

// The FILE name is matched against the folder listing without regard to case. Failing that, a
// single audio file with the same stem is taken, so a sheet naming a .wav finds the .ape made from
// it. Two candidates, an unlisted audio kind, non-audio files, separators, parent paths and
// control characters all give no match.
TEST(SheetImage, TheFileLineNamesAFileOfTheSheetsOwnFolder) {
  const std::vector<WideString> folder = {u"CDImage.ape", u"CDImage.cue", u"cover.jpg",
                                          u"Live.FLAC",   u"two.flac",    u"two.ape",
                                          u"three.wv",    u"notes.txt",   u"CON.flac"};
  const struct {
    const char* file_line;
    const char16_t* image;
  } cases[] = {
      {"CDImage.ape", u"CDImage.ape"},
      {"cdimage.APE", u"CDImage.ape"},
      {"CDImage.wav", u"CDImage.ape"},  // compressed after the rip
      {"CDImage", u"CDImage.ape"},      // no extension at all
      {"live.flac", u"Live.FLAC"},
      {"two.wav", u""},    // two candidates: neither
      {"three.wav", u""},  // a kind the tree does not list
      {"cover.jpg", u""},  // not audio
      {"notes.txt", u""},
      {"CDImage.cue", u""},
      {"C:\\Rips\\CDImage.ape", u""},  // out of the folder: the sheet is passed by
      {"..\\CDImage.ape", u""},
      {"sub/CDImage.ape", u""},
      {"/etc/passwd", u""},
      {"..", u""},
      {"", u""},
      {"CDImage\x01.ape", u""},
      {"missing.flac", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(match_sheet_image(c.file_line, folder), WideString(c.image)) << c.file_line;
  }
  // Two names that differ only in case make even an exact name ambiguous, so neither is taken.
  EXPECT_EQ(match_sheet_image("a.wav", {u"a.wav", u"A.WAV"}), u"");
}

}  // namespace

// One path per track, and none that a file's path could also be.
TEST(DiscTrackPath, SplitsOnlyTheFormItMakes) {
  // A track path is the image path, a colon and the track number. Splitting uses the last colon,
  // as a:b.flac:3 shows, and accepts only 1 to 99 written with no sign, space or leading zero,
  // after a non-empty image part.
  EXPECT_EQ(disc_track_path("Teresa/CDImage.flac", 12), "Teresa/CDImage.flac:12");
  const struct {
    const char* path;
    const char* image;  // nullptr: not a track path
    int number;
  } cases[] = {
      {"a/CDImage.flac:1", "a/CDImage.flac", 1},
      {"a/CDImage.flac:99", "a/CDImage.flac", 99},
      {"a:b.flac:3", "a:b.flac", 3},  // the image's own path is checked by the media rules
      {"a/CDImage.flac", nullptr, 0},
      {"a/CDImage.flac:", nullptr, 0},
      {"a/CDImage.flac:0", nullptr, 0},
      {"a/CDImage.flac:01", nullptr, 0},
      {"a/CDImage.flac:100", nullptr, 0},
      {"a/CDImage.flac:+1", nullptr, 0},
      {"a/CDImage.flac: 1", nullptr, 0},
      {":1", nullptr, 0},
  };
  for (const auto& c : cases) {
    Utf8String image;
    int number = 0;
    EXPECT_EQ(split_disc_track_path(c.path, image, number), c.image != nullptr) << c.path;
    if (c.image != nullptr) {
      EXPECT_EQ(image, c.image) << c.path;
      EXPECT_EQ(number, c.number) << c.path;
    }
  }
}

// The sheet's facts over the image's: the disc's where a track has none,
// and gains of the whole image never passed off as a track's.
TEST(DiscTracks, TakeTheSheetsFactsOverTheImages) {
  // disc_tracks cuts the image into one span per sheet track, using the image's rate and frame
  // count. It fills each TrackInfo from the sheet first: the track's own title and performer, then
  // the disc's performer, title and songwriter, and REM DATE and DISCNUMBER. The image supplies
  // only what the sheet lacks.
  ImageSheet found;
  ASSERT_TRUE(
      parse_cue_sheet("PERFORMER \"Disc Artist\"\nTITLE \"Disc\"\nSONGWRITER \"Writer\"\n"
                      "REM DATE 1983-05-01\nREM DISCNUMBER 2/3\n"
                      "REM REPLAYGAIN_ALBUM_GAIN -4.00 dB\nFILE \"a.wav\" WAVE\n"
                      "TRACK 01 AUDIO\nTITLE \"One\"\nINDEX 01 00:00:00\n"
                      "TRACK 02 AUDIO\nTITLE \"Two\"\nPERFORMER \"Guest\"\n"
                      "REM REPLAYGAIN_TRACK_GAIN -2.50 dB\nINDEX 01 00:01:00\n",
                      found.sheet));
  TrackInfo image;
  image.title = "Whole Disc";
  image.album = "Tagged Album";
  image.genre = "Jazz";
  image.track_gain_db = -9.0;
  image.sample_rate = 48000;
  image.sample_frames = 48000 * 3;
  image.codec = "flac";
  image.cue_sheet = "not copied";
  // At 48 kHz, track 2 starts at 00:01:00, which is 75 frames of 640 samples, or 48000. It ends at
  // 144000, giving 96000 frames or 2000 ms.
  const std::vector<DiscTrack> tracks = disc_tracks(found, image);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].first, 0u);
  EXPECT_EQ(tracks[0].end, 48000u);
  EXPECT_EQ(tracks[1].end, 48000u * 3);
  const TrackInfo& one = tracks[0].info;
  const TrackInfo& two = tracks[1].info;
  EXPECT_EQ(one.title, "One");
  EXPECT_EQ(one.artist, "Disc Artist");
  EXPECT_EQ(two.artist, "Guest");
  EXPECT_EQ(two.album_artist, "Disc Artist");
  EXPECT_EQ(two.album, "Disc");
  EXPECT_EQ(two.composer, "Writer");
  EXPECT_EQ(two.genre, "Jazz");  // the sheet has none: the image's
  // The year is taken from the date's leading number, while date keeps the full text.
  EXPECT_EQ(two.year, 1983);
  EXPECT_EQ(two.date, "1983-05-01");
  // DISCNUMBER 2/3 splits into disc 2 of a total of 3, and track_total counts the sheet's 2
  // tracks.
  EXPECT_EQ(two.disc, 2);
  EXPECT_EQ(two.disc_total, 3);
  EXPECT_EQ(two.track, 2);
  EXPECT_EQ(two.track_total, 2);
  // Track 1 has no gain of its own, and it does not inherit the image's -9 dB, which belongs to
  // the whole disc.
  EXPECT_EQ(one.track_gain_db, std::nullopt);
  EXPECT_EQ(two.track_gain_db, -2.5);
  EXPECT_EQ(two.album_gain_db, -4.0);
  EXPECT_EQ(two.duration_ms, 2000);
  EXPECT_EQ(two.sample_frames, 48000u * 2);
  EXPECT_EQ(two.codec, "flac");
  EXPECT_TRUE(two.cue_sheet.empty());

  // Without the image's length or rate nothing can be cut.
  image.sample_frames.reset();
  // Without a frame count no span can be ended, so the result is empty rather than tracks with no
  // ends.
  EXPECT_TRUE(disc_tracks(found, image).empty());
}
