// The index's database: a file that is not one is moved aside and made
// anew, a write that fails leaves the last committed index as it was, and a
// walk cut short keeps what it committed and goes on from there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "fake_music_disk.h"
#include "library/library_scan.h"
#include "library_view.h"
#include "temp_dir.h"

namespace {

class LibraryDatabase : public ::testing::Test {
 protected:
  PlatformOverride fake;
  FakeMusicDisk& disk = fake_disk();
  TempDir dir;
  ScanProgress progress;

  void SetUp() override { disk.install(fake.ops); }
  WideString file() const { return dir.wide("index.db"); }
  bool refresh(LibraryDb* db) {
    return refresh_library(disk.full(""), db, FakeMusicDisk::reader, progress);
  }
  // An index of one file, made and closed, and a connection of another
  // program's to it (nullptr where either failed).
  sqlite3* index_of_one_file_opened_by_another() {
    disk.file("1.mp3");
    LibraryDb* db = library_db_ops().open(file(), "test");
    const bool made = db != nullptr && refresh(db);
    if (db != nullptr) library_db_ops().close(db);
    sqlite3* other = nullptr;
    if (!made || sqlite3_open((dir.path / "index.db").string().c_str(), &other) != SQLITE_OK) {
      sqlite3_close(other);
      return nullptr;
    }
    return other;
  }
};

// Garbage, a database of someone else's, and one of this service's with a
// page destroyed: each is moved aside and the index starts empty.
TEST_F(LibraryDatabase, AFileThatIsNotAUsableIndexIsMovedAsideAndMadeAnew) {
  const auto make_foreign = [this] {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path / "index.db").string().c_str(), &other), SQLITE_OK);
    sqlite3_exec(other, "CREATE TABLE notes(x); INSERT INTO notes VALUES(1);", nullptr, nullptr,
                 nullptr);
    sqlite3_close(other);
  };
  const auto make_damaged = [this] {
    disk.folder("A");
    for (int i = 0; i < 200; ++i) disk.file("A/" + std::to_string(i) + ".mp3");
    LibraryDb* db = library_db_ops().open(file(), "test");
    ASSERT_TRUE(refresh(db));
    library_db_ops().close(db);
    // Zeroes over the second half of the file: the pages of the tables.
    std::fstream out(dir.path / "index.db", std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(0, std::ios::end);
    const std::streamoff size = out.tellp();
    out.seekp(size / 2);
    const std::string zeros(static_cast<std::size_t>(size - size / 2), '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  };
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"garbage", [this] { std::ofstream(dir.path / "index.db") << "not a database at all"; }},
      {"foreign", make_foreign},
      {"damaged", make_damaged},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove(dir.path / "index.db");
    std::filesystem::remove(dir.path / "index.db.damaged");
    disk.install(fake.ops);
    make();
    const std::string before = read_file(dir.path / "index.db");
    LibraryDb* db = library_db_ops().open(file(), "test");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(read_file(dir.path / "index.db.damaged"), before);
    EXPECT_TRUE(view_library(db).paths.empty());
    disk.file("new.mp3");
    EXPECT_TRUE(refresh(db));
    EXPECT_EQ(view_library(db).paths.back(), "new.mp3");
    library_db_ops().close(db);
  }
}

// An index an earlier build made (of an older layout) is only a cache: it is
// deleted, not kept aside, and made anew.
TEST_F(LibraryDatabase, AnIndexOfAnOlderLayoutIsMadeAnewWithoutACopy) {
  sqlite3* other = index_of_one_file_opened_by_another();
  ASSERT_NE(other, nullptr);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  const std::string older =
      "PRAGMA user_version=" + std::to_string(sqlite3_column_int(version, 0) - 1);
  sqlite3_finalize(version);
  ASSERT_EQ(sqlite3_exec(other, older.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  disk.file("2.mp3");
  LibraryDb* db = library_db_ops().open(file(), "test");
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(view_library(db).paths.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path / "index.db.damaged"));
  ASSERT_TRUE(refresh(db));
  EXPECT_EQ(view_library(db).paths, (std::vector<std::string>{"1.mp3", "2.mp3"}));
  library_db_ops().close(db);
}

// The connections' caches share a soft limit, which SQLite keeps only where
// it counts its memory (a build may turn counting off).
TEST_F(LibraryDatabase, ConnectionsShareASoftHeapLimit) {
  LibraryDb* db = library_db_ops().open(file(), "test");
  ASSERT_NE(db, nullptr);
  EXPECT_GT(sqlite3_soft_heap_limit64(-1), 0);
  EXPECT_GT(sqlite3_memory_used(), 0);
  library_db_ops().close(db);
}

// A database that cannot be looked at just now (another program holds it
// locked) is not taken for a damaged one: it stays as it is, and opens once
// it is free again.
TEST_F(LibraryDatabase, ALockedDatabaseIsLeftAsItIs) {
  sqlite3* other = index_of_one_file_opened_by_another();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_EQ(library_db_ops().open(file(), "test"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "index.db.damaged"));
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  LibraryDb* db = library_db_ops().open(file(), "test");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(view_library(db).paths, std::vector<std::string>{"1.mp3"});
  library_db_ops().close(db);
}

// An index read by another build forgets its stamps: every file is read
// again, and tracks that come out the same keep their generation, so a page
// following the feed downloads nothing.
TEST_F(LibraryDatabase, AnotherBuildReadsEveryFileAgain) {
  disk.file("1.mp3");
  disk.file("2.mp3");
  LibraryDb* db = library_db_ops().open(file(), "1.0");
  ASSERT_TRUE(refresh(db));
  const std::uint64_t g = view_library(db).counts.generation;
  library_db_ops().close(db);

  db = library_db_ops().open(file(), "1.0");
  ASSERT_TRUE(refresh(db));
  EXPECT_EQ(disk.read_count(), 2);
  library_db_ops().close(db);

  db = library_db_ops().open(file(), "1.1");
  ASSERT_TRUE(refresh(db));
  EXPECT_EQ(disk.read_count(), 4);
  EXPECT_EQ(view_library(db).counts.generation, g);
  library_db_ops().close(db);
}

// A file system that fails every write, under SQLite: the default VFS with
// each file wrapped, its writes answering "disk full" while `full` is set.
struct FullDisk {
  struct File {
    sqlite3_file base;
    sqlite3_file* real;  // the default VFS's file, right after this one
  };
  static inline bool full = false;
  static inline sqlite3_vfs* real_vfs = nullptr;
  static inline sqlite3_vfs vfs{};

  static sqlite3_file* r(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
  static const sqlite3_io_methods* m(sqlite3_file* f) { return r(f)->pMethods; }
  static const sqlite3_io_methods* methods() {
    static const sqlite3_io_methods table = {
        3,
        [](sqlite3_file* f) { return m(f)->xClose(r(f)); },
        [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return m(f)->xRead(r(f), b, n, o); },
        [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
          return full ? SQLITE_FULL : m(f)->xWrite(r(f), b, n, o);
        },
        [](sqlite3_file* f, sqlite3_int64 size) {
          return full ? SQLITE_FULL : m(f)->xTruncate(r(f), size);
        },
        [](sqlite3_file* f, int flags) { return m(f)->xSync(r(f), flags); },
        [](sqlite3_file* f, sqlite3_int64* size) { return m(f)->xFileSize(r(f), size); },
        [](sqlite3_file* f, int lock) { return m(f)->xLock(r(f), lock); },
        [](sqlite3_file* f, int lock) { return m(f)->xUnlock(r(f), lock); },
        [](sqlite3_file* f, int* out) { return m(f)->xCheckReservedLock(r(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return m(f)->xFileControl(r(f), op, arg); },
        [](sqlite3_file* f) { return m(f)->xSectorSize(r(f)); },
        [](sqlite3_file* f) { return m(f)->xDeviceCharacteristics(r(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
          return m(f)->xShmMap(r(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) {
          return m(f)->xShmLock(r(f), offset, n, flags);
        },
        [](sqlite3_file* f) { m(f)->xShmBarrier(r(f)); },
        [](sqlite3_file* f, int drop) { return m(f)->xShmUnmap(r(f), drop); },
        [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
          return m(f)->xFetch(r(f), o, n, out);
        },
        [](sqlite3_file* f, sqlite3_int64 o, void* p) { return m(f)->xUnfetch(r(f), o, p); },
    };
    return &table;
  }
  static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out) {
    auto* wrapped = reinterpret_cast<File*>(file);
    wrapped->real = reinterpret_cast<sqlite3_file*>(wrapped + 1);
    const int rc = real_vfs->xOpen(real_vfs, name, wrapped->real, flags, out);
    file->pMethods = rc == SQLITE_OK && wrapped->real->pMethods ? methods() : nullptr;
    return rc;
  }
  FullDisk() {
    real_vfs = sqlite3_vfs_find(nullptr);
    vfs = *real_vfs;
    vfs.zName = "full-disk";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + real_vfs->szOsFile;
    vfs.xOpen = open;
    sqlite3_vfs_register(&vfs, 1);
  }
  ~FullDisk() {
    full = false;
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(real_vfs, 1);
  }
};

TEST_F(LibraryDatabase, AFailedWriteLeavesTheLastIndexReadable) {
  FullDisk under;
  disk.file("1.mp3", 1, 1);
  disk.file("2.mp3", 1, 1);
  LibraryDb* db = library_db_ops().open(file(), "test");
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(refresh(db));
  const LibraryView before = view_library(db);

  disk.answer("1.mp3", "{\"title\":\"changed\"}");
  disk.touch("1.mp3", 2);
  disk.file("3.mp3");
  FullDisk::full = true;
  EXPECT_FALSE(refresh(db));
  const LibraryView after = view_library(db);
  EXPECT_EQ(after.objects, before.objects);
  EXPECT_EQ(after.counts.generation, before.counts.generation);

  // The next walk tries again.
  FullDisk::full = false;
  ASSERT_TRUE(refresh(db));
  EXPECT_EQ(view_library(db).paths, (std::vector<std::string>{"1.mp3", "2.mp3", "3.mp3"}));
  EXPECT_EQ(view_library(db).objects[0], "{\"path\":\"1.mp3\",\"title\":\"changed\"}");
  library_db_ops().close(db);
}

// A walk cut short (here, its second transaction fails to commit; a kill
// does the same) keeps its first, and the next walk reads only the rest.
TEST_F(LibraryDatabase, AWalkCutShortGoesOnWhereItStopped) {
  static int commits = 0;
  static LibraryDbOps failing;
  failing = sqlite_library_db_ops();
  failing.commit = [](LibraryDb* db) {
    return ++commits == 2 ? false : sqlite_library_db_ops().commit(db);
  };
  set_library_db_ops(&failing);
  commits = 0;
  const std::size_t count = kScanBatchFiles + 40;
  disk.folder("A");
  for (std::size_t i = 0; i < count; ++i) disk.file("A/" + std::to_string(1000 + i) + ".mp3");
  LibraryDb* db = library_db_ops().open(file(), "test");
  EXPECT_FALSE(refresh(db));
  // A transaction ends at kScanBatchFiles files, or sooner on a slow machine.
  const std::size_t committed = view_library(db).paths.size();
  EXPECT_GT(committed, 0u);
  EXPECT_LE(committed, kScanBatchFiles);
  ASSERT_TRUE(refresh(db));
  set_library_db_ops(nullptr);
  EXPECT_EQ(view_library(db).paths.size(), count);
  EXPECT_EQ(disk.read_count(), static_cast<int>(count + count - committed));
  library_db_ops().close(db);
}

}  // namespace
