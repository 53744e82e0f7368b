/*
 * Drives the document store end to end through dispatch_request for /api/data/<name> and
 * /api/list, and checks both what the peer received and what lands in the data folder. Each test
 * gets a fresh temporary folder, set as the service folder, with a data folder inside it. File
 * calls go through a PlatformOverride whose ops are swapped to count open handles, fake a listing
 * or make one step fail. Tests that set document bounds point them back to nullptr before those
 * bounds go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "answers.h"
#include "fake_platform.h"
#include "app/routes.h"
#include "service/paths.h"
#include "store/documents.h"
#include "temp_dir.h"

namespace {

using namespace expected;

// Tracks files opened for reading so that every path out can be checked.
int g_opens = 0;
// Handles opened through the hooks and not yet closed; a test that ends with this set non-empty
// has a path that leaks a file.
std::set<FileHandle> g_open_files;
FileHandle counting_open(const WideString& path, DeleteSharing sharing) {
  const FileHandle file = native_platform().open_for_read(path, sharing);
  if (file != kNoFile) {
    ++g_opens;
    g_open_files.insert(file);
  }
  return file;
}
void counting_close(FileHandle file) {
  g_open_files.erase(file);
  native_platform().close_file(file);
}

class Store : public ::testing::Test {
 protected:
  TempDir dir;
  PlatformOverride fake;
  std::filesystem::path data = dir.path / "data";

  void SetUp() override {
    set_service_directories(dir.path.u16string());
    std::filesystem::create_directory(data);
    g_opens = 0;
    g_open_files.clear();
    fake.ops.open_for_read = counting_open;
    fake.ops.close_file = counting_close;
  }

  // Re-arms the scripted peer on each call, so the text returned is this request's answer alone.
  // The request line and body size are filled in to match method, path and body.
  std::string call(const std::string& method, const std::string& path,
                   const std::string& body = "") {
    use_scripted_peer(fake.ops);
    HttpRequest request{method, path, path, method + " " + path + " HTTP/1.1", body, body.size()};
    dispatch_request(kFakeSocket, request);
    return peer().received;
  }
};

// The bound is in bytes, and letters outside ASCII are refused along with dots, slashes, spaces
// and an embedded NUL.
TEST(DocumentName, AllowsLettersDigitsUnderscoreAndDashUpTo64Bytes) {
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"a", true},
      {"Notes_2024-v2", true},
      {std::string(64, 'z'), true},
      {std::string(65, 'z'), false},
      {"", false},
      {"a.b", false},
      {"a b", false},
      {"a/b", false},
      {"a\\b", false},
      {"..", false},
      {"caf\xc3\xa9", false},
      {std::string("a\0b", 3), false},
      {"a+b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_document_name(c.name), c.valid) << c.name;
}

// Every method gets the same refusal, PATCH included, so the name is checked before the method is
// routed; afterward the data folder must still be empty.
TEST_F(Store, InvalidNamesAreRefusedWhateverTheMethod) {
  for (const char* method : {"GET", "PUT", "POST", "DELETE", "PATCH"}) {
    for (const std::string& name :
         std::vector<std::string>{"a.b", "a b", "a/b", std::string(65, 'x'), ".."}) {
      EXPECT_EQ(call(method, "/api/data/" + name, "{}"), kInvalidName) << method << " " << name;
    }
  }
  EXPECT_TRUE(dir.names() == std::vector<std::string>{"data"});
  EXPECT_TRUE(std::filesystem::is_empty(data));
}

// All 256 byte values go in and come back unchanged. An empty POST body is stored as null, PATCH
// has no route and gets the generic 404, and deleting a name never stored still answers OK.
TEST_F(Store, WritesReadsAndDeletesDocuments) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(call("PUT", "/api/data/bin", bytes), kOk);
  EXPECT_EQ(read_file(data / "bin.json"), bytes);
  EXPECT_EQ(call("GET", "/api/data/bin"), json("200 OK", bytes));

  EXPECT_EQ(call("POST", "/api/data/bin", "{\"v\":2}"), kOk);
  EXPECT_EQ(call("GET", "/api/data/bin"), json("200 OK", "{\"v\":2}"));

  EXPECT_EQ(call("POST", "/api/data/empty"), kOk);
  EXPECT_EQ(read_file(data / "empty.json"), "null");
  EXPECT_EQ(call("GET", "/api/data/empty"), json("200 OK", "null"));

  EXPECT_EQ(call("PATCH", "/api/data/bin", "x"), kNotFound);
  EXPECT_EQ(call("DELETE", "/api/data/bin"), kOk);
  EXPECT_FALSE(std::filesystem::exists(data / "bin.json"));
  EXPECT_EQ(call("GET", "/api/data/bin"), kDocumentNotFound);
  EXPECT_EQ(call("DELETE", "/api/data/never"), kOk);
  EXPECT_GT(g_opens, 0);
  EXPECT_TRUE(g_open_files.empty());
}

// Only a whole three-byte order mark at the very start is dropped; a partial one, or one at the
// end, is served as stored.
TEST_F(Store, LeadingByteOrderMarkIsLeftOutOfReads) {
  const struct {
    std::string stored;
    std::string served;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "{}"},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xEF\xBB"},
      {"{}\xEF\xBB\xBF", "{}\xEF\xBB\xBF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    write_file(data / "doc.json", c.stored);
    EXPECT_EQ(call("GET", "/api/data/doc"), json("200 OK", c.served));
  }
  EXPECT_EQ(call("POST", "/api/data/doc", "\xEF\xBB\xBF{}"), kOk);
  EXPECT_EQ(read_file(data / "doc.json"), "\xEF\xBB\xBF{}");  // stored as sent
}

std::vector<DirectoryEntry> g_listing;
bool g_listing_starts = true;
bool fake_list(const WideString&, std::vector<DirectoryEntry>& entries) {
  entries = g_listing;
  return g_listing_starts;
}

// Only non-directories ending in a dot and json, in any case, are listed: .jsonx and a bare json
// are not, and an empty stem is kept. Quotes and backslashes come out escaped. A listing that
// cannot start answers an empty array.
TEST_F(Store, ListsJsonFileNamesInListingOrderAndEscapesThem) {
  fake.ops.list_directory = fake_list;
  g_listing = {{u"b.json", false},
               {u"x.json", true},
               {u"notes.txt", false},
               {u"Q\"\\.JSON", false},
               {u".json", false},
               {u"a.jsonx", false},
               {u"\u00e9t\u00e9.Json", false},
               {u"json", false}};
  g_listing_starts = true;
  EXPECT_EQ(call("GET", "/api/list"),
            json("200 OK", "[\"b.json\",\"Q\\\"\\\\.JSON\",\".json\",\"\xc3\xa9t\xc3\xa9.Json\"]"));
  g_listing = {};
  g_listing_starts = false;
  EXPECT_EQ(call("GET", "/api/list"), json("200 OK", "[]"));
}

TEST_F(Store, ListingOnDiskSkipsDirectories) {
  EXPECT_EQ(call("GET", "/api/list"), json("200 OK", "[]"));
  EXPECT_EQ(call("PUT", "/api/data/notes", "{}"), kOk);
  std::filesystem::create_directory(data / "x.json");
  write_file(data / "other.txt", "");
  EXPECT_EQ(call("GET", "/api/list"), json("200 OK", "[\"notes.json\"]"));
}

// Without the data folder, reads find nothing, and a write fails with 500 instead of making the
// folder; the delete still answers OK.
TEST_F(Store, MissingDataDirectory) {
  std::filesystem::remove(data);
  EXPECT_EQ(call("GET", "/api/list"), json("200 OK", "[]"));
  EXPECT_EQ(call("GET", "/api/data/a"), kDocumentNotFound);
  EXPECT_EQ(call("PUT", "/api/data/a", "{}"), kWriteFailed);
  EXPECT_EQ(call("DELETE", "/api/data/a"), kOk);
  EXPECT_FALSE(std::filesystem::exists(data));
}

// A reader of a document must not make a concurrent write or delete fail.
// On Windows the replacing move waits for a reader that still has the file
// open, and a delete goes through at once.
std::atomic<int> g_moves{0};
bool counting_move(const WideString& from, const WideString& to) {
  ++g_moves;
  return native_platform().move_replace(from, to);
}

TEST_F(Store, ReaderDoesNotBlockWritesOrDeletes) {
  EXPECT_EQ(call("PUT", "/api/data/doc", "old"), kOk);
  const FileHandle reader =
      native_platform().open_for_read(document_path("doc"), DeleteSharing::allowed);
  ASSERT_NE(reader, kNoFile);
  // The reader lets go only once the writer has tried to move its file in.
  g_moves = 0;
  fake.ops.move_replace = counting_move;
  // Closing waits until the writer has made its first move attempt, so the PUT answers OK only if
  // its move gets past a file still open when the move began.
  std::thread closer([reader] {
    while (g_moves == 0) std::this_thread::yield();
    native_platform().close_file(reader);
  });
  EXPECT_EQ(call("PUT", "/api/data/doc", "new"), kOk);
  closer.join();
  EXPECT_EQ(call("GET", "/api/data/doc"), json("200 OK", "new"));

  // A delete made while another handle is open must answer OK at once, and the next GET finds the
  // document gone.
  const FileHandle holder =
      native_platform().open_for_read(document_path("doc"), DeleteSharing::allowed);
  ASSERT_NE(holder, kNoFile);
  EXPECT_EQ(call("DELETE", "/api/data/doc"), kOk);
  native_platform().close_file(holder);
  EXPECT_EQ(call("GET", "/api/data/doc"), kDocumentNotFound);
}

// The documents' bounds: a write that would pass the total size or the
// count answers 507 and stores nothing; replacing a document counts its old
// size as gone and adds no name; rooms held by writes under way count too.
TEST_F(Store, DocumentsAreBoundedInSizeAndCount) {
  // With 10 bytes and two names: a holds 6, so b at 5 would make 11, but b at 4 makes exactly 10.
  // Growing a to 7 makes 11 and leaves a as it was, while shrinking it to 2 makes 6. c is a third
  // name. b's empty body becomes 4 bytes of null, and once a is deleted, c fits.
  const DocumentBounds small{10, 2};
  set_document_bounds(&small);
  const std::string full =
      json("507 Insufficient Storage", "{\"error\":\"document storage full\"}");
  EXPECT_EQ(call("PUT", "/api/data/a", "123456"), kOk);
  EXPECT_EQ(call("PUT", "/api/data/b", "12345"), full);  // 11 bytes
  EXPECT_EQ(call("GET", "/api/data/b"), kDocumentNotFound);
  EXPECT_EQ(call("PUT", "/api/data/b", "1234"), kOk);  // 10 bytes: at the bound
  EXPECT_EQ(call("PUT", "/api/data/a", "1234567"), full);
  EXPECT_EQ(call("GET", "/api/data/a"), json("200 OK", "123456"));
  EXPECT_EQ(call("PUT", "/api/data/a", "12"), kOk);  // smaller than before
  EXPECT_EQ(call("PUT", "/api/data/c", "1"), full);  // a third name
  EXPECT_EQ(call("PUT", "/api/data/b", ""), kOk);    // "null", four bytes
  EXPECT_EQ(call("DELETE", "/api/data/a"), kOk);
  EXPECT_EQ(call("PUT", "/api/data/c", "1"), kOk);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), 2);

  // A write under way holds its room until it is done.
  const DocumentBounds roomier{10, 3};
  set_document_bounds(&roomier);
  DocumentRoom held;
  // Reserving room for d with 0 bytes still takes a name, so with b and c present, e would be a
  // fourth.
  ASSERT_TRUE(reserve_document_room(document_path("d"), 0, held));
  EXPECT_EQ(call("PUT", "/api/data/e", "1"), full);  // b, c and d's name
  release_document_room(held);
  // With 5 bytes held for b, c's new 2 bytes plus b's 4 on disk plus the 5 held make 11; once the
  // hold is released, the same write makes 6.
  ASSERT_TRUE(reserve_document_room(document_path("b"), 5, held));
  EXPECT_EQ(call("PUT", "/api/data/c", "12"), full);  // 1 + 5 held + 4 of b's, still there
  release_document_room(held);
  EXPECT_EQ(call("PUT", "/api/data/c", "12"), kOk);
  set_document_bounds(nullptr);
}

bool failing_size(FileHandle, std::uint64_t&) { return false; }
long failing_read(FileHandle, char*, std::size_t) { return -1; }
FileHandle failing_open(const WideString&, DeleteSharing) { return kNoFile; }
FileHandle failing_create(const WideString&) { return kNoFile; }
bool failing_write(FileHandle, const char*, std::size_t) { return false; }
bool failing_move(const WideString&, const WideString&) { return false; }
// Counts handles opened for writing too, so a temporary left open by a failed write shows up in
// g_open_files.
FileHandle counting_create(const WideString& path) {
  const FileHandle file = native_platform().create_for_write(path);
  if (file != kNoFile) g_open_files.insert(file);
  return file;
}

// Every failure of a read is a 404, every failure of a write a 500; either
// way the old document stays whole, no temporary is left and no file open.
TEST_F(Store, PlatformFailuresGiveTheirAnswersAndLoseNothing) {
  const struct {
    const char* step;
    const char* method;
    const std::string& answer;
    void (*inject)(PlatformOps&);
  } faults[] = {
      {"open", "GET", kDocumentNotFound,
       [](PlatformOps& ops) { ops.open_for_read = failing_open; }},
      {"size", "GET", kDocumentNotFound, [](PlatformOps& ops) { ops.file_size = failing_size; }},
      {"read", "GET", kDocumentNotFound, [](PlatformOps& ops) { ops.read_file = failing_read; }},
      {"create", "PUT", kWriteFailed,
       [](PlatformOps& ops) { ops.create_for_write = failing_create; }},
      {"write", "PUT", kWriteFailed, [](PlatformOps& ops) { ops.write_file = failing_write; }},
      {"move", "PUT", kWriteFailed, [](PlatformOps& ops) { ops.move_replace = failing_move; }},
  };
  const std::string old = "{\"old\":true}";
  write_file(data / "doc.json", old);
  fake.ops.create_for_write = counting_create;
  // Snapshot taken after counting_create is hooked in; restoring it after each case keeps faults
  // from piling up while keeping the counting.
  const PlatformOps original = fake.ops;
  for (const auto& fault : faults) {
    fault.inject(fake.ops);
    EXPECT_EQ(call(fault.method, "/api/data/doc", "{\"new\":true}"), fault.answer) << fault.step;
    fake.ops = original;
    EXPECT_TRUE(g_open_files.empty()) << fault.step << ": a file was left open";
    EXPECT_EQ(read_file(data / "doc.json"), old) << fault.step;
    // Only doc.json is left in the folder, so no temporary file survived the failed write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), 1) << fault.step;
  }
  EXPECT_EQ(call("GET", "/api/data/doc"), json("200 OK", old));
}

}  // namespace
