// Files of the virtual notebook as the programs use them: raw bytes through small handles, the
// safe-replace pattern, and failures injected per operation and per file name.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sim/runner.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// Every byte value, then the ones a text-mode layer would mangle: LF, CR, CR LF and Ctrl-Z.
Bytes awkward_bytes() {
  // The first 256 bytes are the values 0 to 255 in order, so each byte there equals its own index,
  // and the whole buffer is 266 bytes long; the reading tests rely on both facts.
  Bytes bytes;
  for (int value = 0; value < 256; ++value)
    bytes.push_back(static_cast<uint8_t>(value));
  for (int value : {0x0A, 0x0D, 0x0D, 0x0A, 0x1A, 0x00, 0x1A, 0x0A, 0x0A, 0xFF}) {
    bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

// Each test gets a fresh host temporary directory, and the simulated machine resolves program file
// names inside it, so `put`, `get` and `exists` see the same files the programs open.
class FilesTest : public ::testing::Test {
 protected:
  FilesTest() {
    // `mkdtemp` rewrites the trailing six X characters in place, so the pattern must be a writable
    // buffer; `std::string::data()` gives one.
    std::string pattern = (fs::temp_directory_path() / "files_test_XXXXXX").string();
    // Throwing here fails the test before its body runs, so no test ever works in a shared or
    // missing directory.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
    dir_ = pattern;
    // From here on a name such as "DATA.BIN" passed to the file API reaches `dir_ / "DATA.BIN"`,
    // which is where `put` writes.
    machine_.files().set_directory(dir_);
  }
  ~FilesTest() override {
    // The error_code overload keeps the destructor from throwing if removal fails, for example on
    // files a test left read-only.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // `put` writes straight to the host, bypassing the simulated API, so tests can prepare files the
  // program then finds. It creates no directories, so tests create SUB first.
  void put(const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  // `get` reads the whole host file as raw bytes. A file that cannot be opened gives an empty
  // vector, because the iterator over an unopened stream is already at its end.
  Bytes get(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

  // Runs `routine` as a program would and expects it to end normally with no file left open.
  template <typename Routine>
  void run(Routine routine) {
    // The routine runs inside the machine like a program. An ASSERT inside the lambda returns only
    // from the lambda, so the exit and open-file checks below still run.
    const sim::RunResult result = sim::run_routine(machine_, routine);
    EXPECT_TRUE(result.exited(0));
    // Every routine must close each handle it opened; this is why tests close even handles that
    // play no part in the check.
    EXPECT_EQ(result.files_left_open, 0);
  }

  // Faults are returned by reference and stay in force across later `run` calls until they are
  // overwritten, as ClearedFaultsNoLongerApply shows.
  sim::FileFaults& faults() { return machine_.files().faults(); }

  sim::Machine machine_;
  fs::path dir_;
};

// --- Reading ------------------------------------------------------------------------------------

TEST_F(FilesTest, ReadReturnsBytesInOrderThenZeroAtTheEnd) {
  const Bytes data = awkward_bytes();
  put("DATA.BIN", data);
  Bytes seen;
  std::vector<int32_t> counts;
  run([&] {
    const FileHandle file = file_open_read("DATA.BIN");
    ASSERT_NE(file, FILE_INVALID);
    uint8_t chunk[100];
    for (int i = 0; i < 5; ++i) {
      // `file_read` returns the number of bytes given, 0 at the end of the file and -1 on an error
      // or a refused handle.
      const int32_t got = file_read(file, chunk, sizeof chunk);
      counts.push_back(got);
      if (got > 0) seen.insert(seen.end(), chunk, chunk + got);
    }
    EXPECT_TRUE(file_close(file));
  });
  const auto size = static_cast<int32_t>(data.size());
  // With 266 bytes and 100-byte reads the counts are 100, 100, then 266 - 200 = 66 short, then 0
  // for every read after the end, never -1.
  EXPECT_EQ(counts, (std::vector<int32_t>{100, 100, size - 200, 0, 0}));
  EXPECT_EQ(seen, data);
}

TEST_F(FilesTest, RewindReadsTheFileAgainFromTheStart) {
  put("DATA.BIN", {1, 2, 3, 4, 5});
  run([&] {
    const FileHandle file = file_open_read("DATA.BIN");
    uint8_t buffer[8] = {};
    EXPECT_EQ(file_read(file, buffer, sizeof buffer), 5);
    // The end of the file reads as 0, not as an error; the rewind below must still bring back the
    // first bytes.
    EXPECT_EQ(file_read(file, buffer, sizeof buffer), 0);
    EXPECT_TRUE(file_rewind(file));
    uint8_t again[3] = {};
    ASSERT_EQ(file_read(file, again, sizeof again), 3);
    EXPECT_EQ(again[0], 1);
    EXPECT_EQ(again[2], 3);
    EXPECT_TRUE(file_close(file));
  });
}

// Taking a length by name must not move the position of a handle already open on the same file.
TEST_F(FilesTest, LengthByNameLeavesAnOpenHandleWhereItWas) {
  const Bytes data = awkward_bytes();
  put("DATA.BIN", data);
  run([&] {
    const FileHandle file = file_open_read("DATA.BIN");
    uint8_t first[10];
    ASSERT_EQ(file_read(file, first, sizeof first), 10);
    int32_t length = -1;
    ASSERT_TRUE(file_length("DATA.BIN", &length));
    EXPECT_EQ(length, static_cast<int32_t>(data.size()));
    uint8_t next = 0;
    ASSERT_EQ(file_read(file, &next, 1), 1);
    // After 10 bytes the handle stands at index 10, and `awkward_bytes` puts the value 10 there.
    EXPECT_EQ(next, data[10]);
    EXPECT_TRUE(file_close(file));
  });
}

// An empty file is a success with length 0, distinct from a failure, which returns false.
TEST_F(FilesTest, LengthOfAnEmptyFileIsZero) {
  put("EMPTY.BIN", {});
  run([&] {
    int32_t length = -1;
    EXPECT_TRUE(file_length("EMPTY.BIN", &length));
    EXPECT_EQ(length, 0);
  });
}

// A directory counts as not openable, just like a missing name. On failure `file_length` must
// leave its output alone, which the 1234 sentinel checks.
TEST_F(FilesTest, MissingFilesAndDirectoriesCannotBeOpenedOrMeasured) {
  fs::create_directory(dir_ / "SUBDIR");
  for (const char* name : {"MISSING.BIN", "SUBDIR"}) {
    SCOPED_TRACE(name);
    run([&] {
      EXPECT_EQ(file_open_read(name), FILE_INVALID);
      int32_t length = 1234;
      EXPECT_FALSE(file_length(name, &length));
      EXPECT_EQ(length, 1234);
    });
  }
}

// A backslash in a program's name must reach the host subdirectory SUB/DATA.BIN, both for
// measuring and for opening.
TEST_F(FilesTest, DosPathSeparatorsReachFilesInSubdirectories) {
  fs::create_directory(dir_ / "SUB");
  put("SUB/DATA.BIN", {7, 8, 9});
  run([&] {
    int32_t length = 0;
    EXPECT_TRUE(file_length("SUB\\DATA.BIN", &length));
    EXPECT_EQ(length, 3);
    const FileHandle file = file_open_read("SUB\\DATA.BIN");
    ASSERT_NE(file, FILE_INVALID);
    EXPECT_TRUE(file_close(file));
  });
}

// --- Writing ------------------------------------------------------------------------------------

TEST_F(FilesTest, BinaryDataRoundTripsExactly) {
  // The data is written in two calls of 200 and 66 bytes and read back in one call, so the pieces
  // must join with no gap and no bytes added.
  const Bytes data = awkward_bytes();
  Bytes back;
  run([&] {
    const FileHandle out = file_create("OUT.BIN");
    ASSERT_NE(out, FILE_INVALID);
    EXPECT_EQ(file_write(out, data.data(), 200), 200);
    EXPECT_EQ(file_write(out, data.data() + 200, static_cast<uint32_t>(data.size() - 200)),
              static_cast<int32_t>(data.size() - 200));
    EXPECT_TRUE(file_close(out));

    const FileHandle in = file_open_read("OUT.BIN");
    ASSERT_NE(in, FILE_INVALID);
    // The buffer has 16 spare bytes so that any bytes past the real end would show up; the read
    // must return 266, not the buffer size.
    back.resize(data.size() + 16);
    const int32_t got = file_read(in, back.data(), static_cast<uint32_t>(back.size()));
    ASSERT_GE(got, 0);
    back.resize(static_cast<size_t>(got));
    EXPECT_TRUE(file_close(in));
  });
  EXPECT_EQ(back, data);
  // Checking the host file as well shows that no translation happened on disk, not just that the
  // round trip was consistent.
  EXPECT_EQ(get("OUT.BIN"), data);
}

// `file_create` truncates: the 1000 old bytes must not survive behind the 2 new ones.
TEST_F(FilesTest, CreateEmptiesAnExistingFile) {
  put("OUT.BIN", Bytes(1000, 0x55));
  run([&] {
    const FileHandle out = file_create("OUT.BIN");
    ASSERT_NE(out, FILE_INVALID);
    EXPECT_EQ(file_write(out, "\x01\x02", 2), 2);
    EXPECT_TRUE(file_close(out));
  });
  EXPECT_EQ(get("OUT.BIN"), (Bytes{1, 2}));
}

// Each handle keeps the mode it was opened with; the wrong operation returns -1 rather than acting
// on the file.
TEST_F(FilesTest, ReadHandlesDoNotWriteAndWriteHandlesDoNotRead) {
  put("IN.BIN", {1, 2, 3});
  run([&] {
    const FileHandle in = file_open_read("IN.BIN");
    const FileHandle out = file_create("OUT.BIN");
    ASSERT_NE(in, FILE_INVALID);
    ASSERT_NE(out, FILE_INVALID);
    EXPECT_NE(in, out);
    uint8_t byte = 9;
    EXPECT_EQ(file_write(in, &byte, 1), -1);
    EXPECT_EQ(file_read(out, &byte, 1), -1);
    EXPECT_TRUE(file_close(in));
    EXPECT_TRUE(file_close(out));
  });
  EXPECT_EQ(get("IN.BIN"), (Bytes{1, 2, 3}));
  // `file_create` alone leaves an existing, empty OUT.BIN, and the refused write to IN.BIN changed
  // nothing.
  EXPECT_EQ(get("OUT.BIN"), Bytes{});
}

TEST_F(FilesTest, HandlesThatAreNotOpenAreRefused) {
  put("IN.BIN", {1});
  run([&] {
    const FileHandle closed = file_open_read("IN.BIN");
    ASSERT_TRUE(file_close(closed));
    // The three cases are a handle already closed, the invalid handle, and the value 57, which was
    // never handed out. A second close of a closed handle must return false.
    for (const FileHandle handle : {closed, FILE_INVALID, FileHandle{57}}) {
      SCOPED_TRACE(handle);
      uint8_t byte = 0;
      EXPECT_EQ(file_read(handle, &byte, 1), -1);
      EXPECT_EQ(file_write(handle, &byte, 1), -1);
      EXPECT_FALSE(file_rewind(handle));
      EXPECT_FALSE(file_close(handle));
    }
  });
}

// --- Renaming and removing ----------------------------------------------------------------------

TEST_F(FilesTest, RenameReplacesTheTargetForASafeUpdate) {
  // This is the safe-replace pattern: the new content goes to a temporary name and is closed, and
  // only then is it renamed over the target.
  put("FLASH.BIN", Bytes(64, 0xAA));
  const Bytes fresh = awkward_bytes();
  run([&] {
    const FileHandle temp = file_create("FLASH.$$$");
    ASSERT_NE(temp, FILE_INVALID);
    ASSERT_EQ(file_write(temp, fresh.data(), static_cast<uint32_t>(fresh.size())),
              static_cast<int32_t>(fresh.size()));
    ASSERT_TRUE(file_close(temp));
    // Renaming onto an existing name replaces it here; the next test shows when it must not.
    EXPECT_TRUE(file_rename("FLASH.$$$", "FLASH.BIN"));
  });
  EXPECT_EQ(get("FLASH.BIN"), fresh);
  EXPECT_FALSE(exists("FLASH.$$$"));
}

TEST_F(FilesTest, RenameToANewNameMovesTheFile) {
  put("OLD.BIN", {4, 5});
  run([&] { EXPECT_TRUE(file_rename("OLD.BIN", "NEW.BIN")); });
  EXPECT_FALSE(exists("OLD.BIN"));
  EXPECT_EQ(get("NEW.BIN"), (Bytes{4, 5}));
}

// DOS and FAT refuse to replace a read-only file; its write bit tells, even to root, for whom
// every file can be written.
TEST_F(FilesTest, RenameOverAReadOnlyFileFailsAndChangesNothing) {
  put("NEW.TMP", {2});
  put("OLD.BIN", {1});
  // Without `perm_options`, `fs::permissions` replaces every bit, so OLD.BIN ends up with no write
  // bit at all.
  fs::permissions(dir_ / "OLD.BIN", fs::perms::owner_read | fs::perms::group_read);
  // The failed rename must leave both files as they were: the target keeps 1 and the source still
  // exists with 2.
  run([&] { EXPECT_FALSE(file_rename("NEW.TMP", "OLD.BIN")); });
  EXPECT_EQ(get("OLD.BIN"), (Bytes{1}));
  EXPECT_EQ(get("NEW.TMP"), (Bytes{2}));
  // Only the owner's write bit counts: a file only others may write is read-only too, and one
  // only its owner may write is not.
  fs::permissions(dir_ / "OLD.BIN", fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::add);
  // Group and others may now write, but the owner may not, so the target still counts as
  // read-only.
  run([&] { EXPECT_FALSE(file_rename("NEW.TMP", "OLD.BIN")); });
  // The bits are replaced again, leaving only the owner's write bit, so the target can now be
  // replaced.
  fs::permissions(dir_ / "OLD.BIN", fs::perms::owner_write);
  run([&] { EXPECT_TRUE(file_rename("NEW.TMP", "OLD.BIN")); });
  EXPECT_EQ(get("OLD.BIN"), (Bytes{2}));
  // A read-only file may itself be renamed to a new name.
  fs::permissions(dir_ / "OLD.BIN", fs::perms::owner_read);
  // A read-only source can be renamed to a name that does not exist yet.
  run([&] { EXPECT_TRUE(file_rename("OLD.BIN", "NEW.BIN")); });
  EXPECT_EQ(get("NEW.BIN"), (Bytes{2}));
}

TEST_F(FilesTest, RenameOfAMissingFileFailsAndKeepsTheTarget) {
  put("FLASH.BIN", {1, 2, 3});
  // A missing source fails without removing or truncating the target.
  run([&] { EXPECT_FALSE(file_rename("NOTHERE.BIN", "FLASH.BIN")); });
  EXPECT_EQ(get("FLASH.BIN"), (Bytes{1, 2, 3}));
}

TEST_F(FilesTest, RemoveDeletesAFileOnceAndFailsForAMissingOne) {
  put("OLD.BIN", {1});
  run([&] {
    EXPECT_TRUE(file_remove("OLD.BIN"));
    // The second removal fails because the file is already gone, and opening the removed name
    // afterwards also fails.
    EXPECT_FALSE(file_remove("OLD.BIN"));
    EXPECT_EQ(file_open_read("OLD.BIN"), FILE_INVALID);
  });
  EXPECT_FALSE(exists("OLD.BIN"));
}

// --- Injected failures --------------------------------------------------------------------------

// Which names a fault set for FLASH.BIN reaches: compared without regard to case, and "*" for
// every file.
struct FaultName {
  // `pattern` is the name the fault is set for, `opened` is the name the program opens, and
  // `fails` says whether the fault should reach it.
  const char* pattern;
  const char* opened;
  bool fails;
};
// Without this, gtest would print each parameter as raw bytes in failure messages.
void PrintTo(const FaultName& c, std::ostream* out) {
  *out << "fault for \"" << c.pattern << "\", opening \"" << c.opened << '"';
}

class FilesFaultNameTest : public FilesTest, public ::testing::WithParamInterface<FaultName> {};

TEST_P(FilesFaultNameTest, OpenFailureAlsoFailsLength) {
  const FaultName& c = GetParam();
  put("FLASH.BIN", {1, 2, 3});
  // SUB/FLASH.BIN exists so that opening "SUB\\FLASH.BIN" can only fail through the fault; a fault
  // set for the bare name must reach the file in a subdirectory too.
  fs::create_directory(dir_ / "SUB");
  put("SUB/FLASH.BIN", {1, 2, 3});
  // OTHER.BIN exists so that the cases that expect no fault can really open it.
  put("OTHER.BIN", {1});
  faults().open_fails = c.pattern;
  run([&] {
    const FileHandle file = file_open_read(c.opened);
    EXPECT_EQ(file == FILE_INVALID, c.fails);
    // Only a handle that opened is closed, which keeps `files_left_open` at zero in both outcomes.
    if (file != FILE_INVALID) {
      EXPECT_TRUE(file_close(file));
    }
    int32_t length = 0;
    // An open fault must also fail a length taken by name, so the two paths cannot disagree about
    // the file.
    EXPECT_EQ(file_length(c.opened, &length), !c.fails);
  });
}

// The cases cover case-insensitive matching in both directions, a match on a file in a
// subdirectory, "*" for any name, and a different name. "FLASH" does not reach FLASH.BIN, so a
// prefix is not a match, and an empty pattern matches nothing.
INSTANTIATE_TEST_SUITE_P(FilesByName, FilesFaultNameTest,
                         ::testing::Values(FaultName{"FLASH.BIN", "FLASH.BIN", true},
                                           FaultName{"flash.bin", "FLASH.BIN", true},
                                           FaultName{"FLASH.BIN", "Flash.Bin", true},
                                           FaultName{"FLASH.BIN", "SUB\\FLASH.BIN", true},
                                           FaultName{"*", "FLASH.BIN", true},
                                           FaultName{"*", "OTHER.BIN", true},
                                           FaultName{"FLASH.BIN", "OTHER.BIN", false},
                                           FaultName{"FLASH", "FLASH.BIN", false},
                                           FaultName{"", "FLASH.BIN", false}));

// With no byte limit set, a read fault fails every read of that file, even after a rewind that
// itself succeeds, while the open succeeds and other files read normally.
TEST_F(FilesTest, ReadFailureHitsEveryReadOfThatFileOnly) {
  put("FLASH.BIN", {1, 2, 3});
  put("OTHER.BIN", {4, 5});
  faults().read_fails = "flash.bin";
  run([&] {
    const FileHandle flash = file_open_read("FLASH.BIN");
    const FileHandle other = file_open_read("OTHER.BIN");
    ASSERT_NE(flash, FILE_INVALID);
    uint8_t buffer[4];
    EXPECT_EQ(file_read(flash, buffer, sizeof buffer), -1);
    EXPECT_TRUE(file_rewind(flash));
    EXPECT_EQ(file_read(flash, buffer, 1), -1);
    EXPECT_EQ(file_read(other, buffer, sizeof buffer), 2);
    EXPECT_TRUE(file_close(flash));
    EXPECT_TRUE(file_close(other));
  });
}

TEST_F(FilesTest, TheNthReadFailsWithoutReadingWhateverTheFile) {
  put("FLASH.BIN", {1, 2, 3, 4, 5});
  put("OTHER.BIN", {6, 7});
  // `failing_read` counts reads across all handles, not per file: here the reads go flash, other,
  // then flash, so the second read of flash is the third read overall.
  faults().failing_read = 3;
  std::vector<uint8_t> seen;
  run([&] {
    const FileHandle flash = file_open_read("FLASH.BIN");
    const FileHandle other = file_open_read("OTHER.BIN");
    ASSERT_NE(flash, FILE_INVALID);
    ASSERT_NE(other, FILE_INVALID);
    uint8_t buffer[2] = {0xEE, 0xEE};
    EXPECT_EQ(file_read(flash, buffer, 2), 2);
    EXPECT_EQ(file_read(other, buffer, 1), 1);
    buffer[0] = 0xEE;
    // The failed read delivers nothing and does not advance, so the next read of flash gives bytes
    // 3 and 4, the ones after the first two.
    EXPECT_EQ(file_read(flash, buffer, 2), -1);  // the third read
    EXPECT_EQ(buffer[0], 0xEE) << "a failed read wrote into the buffer";
    EXPECT_EQ(file_read(flash, buffer, 2), 2);  // goes on where the second read of it would have
    seen.assign(buffer, buffer + 2);
    EXPECT_TRUE(file_close(flash));
    EXPECT_TRUE(file_close(other));
  });
  EXPECT_EQ(seen, (std::vector<uint8_t>{3, 4}));
}

TEST_F(FilesTest, ReadLogRecordsEveryReadAsAnsweredUntilCleared) {
  put("DATA.BIN", {1, 2, 3});
  run([&] {
    const FileHandle file = file_open_read("DATA.BIN");
    ASSERT_NE(file, FILE_INVALID);
    uint8_t buffer[8];
    // Each log entry pairs the size asked for with the answer given. A 3-byte file answers 2, then
    // 1 for the last byte, then 0 at the end, and a read on an invalid handle is logged as well,
    // with -1.
    file_read(file, buffer, 2);
    file_read(file, buffer, 8);
    file_read(file, buffer, 8);
    file_read(FILE_INVALID, buffer, 4);
    EXPECT_TRUE(file_close(file));
  });
  EXPECT_EQ(machine_.files().read_log(),
            (std::vector<sim::FileRead>{{2, 2}, {8, 1}, {8, 0}, {4, -1}}));
  // The log only grows until it is cleared, so tests that count reads must clear it first.
  machine_.files().clear_read_log();
  EXPECT_TRUE(machine_.files().read_log().empty());
}

// The fault name "Flash.bin" reaches FLASH.BIN despite the case difference, and a failed create
// must not truncate the existing file.
TEST_F(FilesTest, CreateFailureLeavesTheExistingFileAlone) {
  put("FLASH.BIN", {1, 2, 3});
  faults().create_fails = "Flash.bin";
  run([&] {
    EXPECT_EQ(file_create("FLASH.BIN"), FILE_INVALID);
    const FileHandle other = file_create("OTHER.BIN");
    EXPECT_NE(other, FILE_INVALID);
    EXPECT_TRUE(file_close(other));
  });
  EXPECT_EQ(get("FLASH.BIN"), (Bytes{1, 2, 3}));
}

// Writes of `chunk` bytes until one fails, with writes failing after `after` bytes.
struct WriteFault {
  // `after` is the number of bytes allowed to land before writes fail, `chunk` is the size of each
  // write, and `results` holds the expected return of each write.
  uint64_t after;
  uint32_t chunk;
  std::vector<int32_t> results;
};
void PrintTo(const WriteFault& c, std::ostream* out) {
  *out << "fails after " << c.after << ", writes of " << c.chunk;
}

class FilesWriteFaultTest : public FilesTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FilesWriteFaultTest, FirstBytesLandThenWritesFail) {
  const WriteFault& c = GetParam();
  Bytes data = awkward_bytes();
  // Doubling gives 532 bytes, enough for the largest case, which makes three writes of 100.
  data.insert(data.end(), data.begin(), data.end());
  ASSERT_GE(data.size(), c.results.size() * c.chunk);
  faults().write_fails = "OUT.BIN";
  faults().write_fails_after = c.after;
  std::vector<int32_t> results;
  run([&] {
    const FileHandle out = file_create("OUT.BIN");
    ASSERT_NE(out, FILE_INVALID);
    for (size_t i = 0; i < c.results.size(); ++i) {
      // A write that crosses the limit returns -1 but its bytes up to the limit still land. With a
      // limit of 10 and writes of 4, the results are 4, 4, -1, -1 and the file holds 10 bytes.
      results.push_back(file_write(out, data.data() + i * c.chunk, c.chunk));
    }
    // The close result is not checked; only the write results and the bytes on disk matter here.
    file_close(out);
  });
  EXPECT_EQ(results, c.results);
  // The host file must hold exactly the first `after` bytes, whatever the size of the write that
  // crossed the limit.
  EXPECT_EQ(get("OUT.BIN"),
            Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(c.after)));
}

// The cases are: a limit of 0 fails every write and leaves the file empty; a limit of 8 on writes
// of 4 stops exactly on a boundary; a limit of 10 splits the third write; a limit of 3 splits the
// first write of 16; and a limit of 200 on writes of 100 fails the third write.
INSTANTIATE_TEST_SUITE_P(FilesWriteLimits, FilesWriteFaultTest,
                         ::testing::Values(WriteFault{0, 4, {-1, -1}},
                                           WriteFault{8, 4, {4, 4, -1, -1}},
                                           WriteFault{10, 4, {4, 4, -1, -1}},
                                           WriteFault{3, 16, {-1, -1}},
                                           WriteFault{200, 100, {100, 100, -1}}));

TEST_F(FilesTest, WriteFailureSparesOtherFiles) {
  // A limit of 0 would fail every write to OUT.BIN, but OTHER.BIN must be unaffected.
  faults().write_fails = "OUT.BIN";
  faults().write_fails_after = 0;
  run([&] {
    const FileHandle other = file_create("OTHER.BIN");
    EXPECT_EQ(file_write(other, "abc", 3), 3);
    EXPECT_TRUE(file_close(other));
  });
  EXPECT_EQ(get("OTHER.BIN"), (Bytes{'a', 'b', 'c'}));
}

TEST_F(FilesTest, CloseFailureIsReportedForAWrittenFile) {
  put("IN.BIN", {1});
  faults().close_fails = "*";
  run([&] {
    const FileHandle out = file_create("OUT.BIN");
    EXPECT_EQ(file_write(out, "abc", 3), 3);
    // With `close_fails` set to "*", closing a handle that was written returns false even though
    // each write succeeded.
    EXPECT_FALSE(file_close(out));
    // A file only read has nothing buffered to lose.
    const FileHandle in = file_open_read("IN.BIN");
    EXPECT_TRUE(file_close(in));
  });
}

// --- What is not a regular file, and lengths past 32 bits ---------------------------------------

// A FIFO without a writer would block the machine for ever on open; with a writer it could never
// be read again from its start. Neither is an image file.
TEST_F(FilesTest, OnlyRegularFilesOpen) {
  // The FIFO is made on the host so that the program meets it by name. Opening it must fail at
  // once rather than wait for a writer.
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.BIN").c_str(), 0600), 0);
  fs::create_directory(dir_ / "DIR.BIN");
  put("REAL.BIN", {1, 2});
  // The link points at REAL.BIN by its full host path; opening it must behave exactly like opening
  // that file, rewind included.
  fs::create_symlink(dir_ / "REAL.BIN", dir_ / "LINK.BIN");
  run([&] {
    EXPECT_EQ(file_open_read("PIPE.BIN"), FILE_INVALID);
    EXPECT_EQ(file_open_read("DIR.BIN"), FILE_INVALID);
    int32_t length = -1;
    // A FIFO must not be measurable by name either, so open and length agree.
    EXPECT_FALSE(file_length("PIPE.BIN", &length));
    const FileHandle link = file_open_read("LINK.BIN");  // a link to a file is that file
    ASSERT_NE(link, FILE_INVALID);
    uint8_t bytes[4] = {};
    EXPECT_EQ(file_read(link, bytes, sizeof bytes), 2);
    EXPECT_TRUE(file_rewind(link));
    file_close(link);
  });
}

TEST_F(FilesTest, LengthPast32BitsReadsAsTheLargest32BitLength) {
  struct Case {
    uintmax_t size;
    int32_t length;
  };
  // 0x80000000 is one more than the largest int32_t and would turn negative if simply cast, so
  // every size from 0x7FFFFFFF upward must read as 0x7FFFFFFF.
  const Case cases[] = {
      {0x7FFFFFFF, 0x7FFFFFFF},
      {0x80000000, 0x7FFFFFFF},
      {0x100000000, 0x7FFFFFFF},
      {0x100010000, 0x7FFFFFFF},  // not wrapped round to 64 KiB
  };
  for (const Case& c : cases) {
    // `put` empties BIG.BIN again before each resize, so each case starts from a zero-length file.
    put("BIG.BIN", {});
    fs::resize_file(dir_ / "BIG.BIN", c.size);  // sparse: takes no room
    run([&] {
      int32_t length = -1;
      EXPECT_TRUE(file_length("BIG.BIN", &length));
      EXPECT_EQ(length, c.length) << c.size;
    });
  }
}

// --- Made anew, rewind and rename faults ---------------------------------------------------------

TEST_F(FilesTest, CreateNewNeverTouchesWhatIsThere) {
  put("TAKEN.TMP", {7, 7});
  fs::create_directory(dir_ / "FOLDER.TMP");
  fs::create_symlink(dir_ / "NOWHERE", dir_ / "DANGLING.TMP");
  run([&] {
    // FILE_TAKEN covers anything already at the name: a regular file, a directory, or a link whose
    // target is missing.
    EXPECT_EQ(file_create_new("TAKEN.TMP"), FILE_TAKEN);
    EXPECT_EQ(file_create_new("FOLDER.TMP"), FILE_TAKEN);
    EXPECT_EQ(file_create_new("DANGLING.TMP"), FILE_TAKEN);
    // A missing parent directory is an ordinary failure, FILE_INVALID, not FILE_TAKEN.
    EXPECT_EQ(file_create_new("NOFOLDER/NEW.TMP"), FILE_INVALID);
    const FileHandle fresh = file_create_new("FRESH.TMP");
    ASSERT_NE(fresh, FILE_INVALID);
    EXPECT_EQ(file_write(fresh, "xy", 2), 2);
    EXPECT_TRUE(file_close(fresh));
  });
  EXPECT_EQ(get("TAKEN.TMP"), (Bytes{7, 7}));
  // The dangling link was not followed, so its target NOWHERE was never created.
  EXPECT_FALSE(exists("NOWHERE"));
  EXPECT_EQ(get("FRESH.TMP"), (Bytes{'x', 'y'}));
  faults().create_fails = "OTHER.TMP";
  // `create_fails` also applies to `file_create_new`, and the failed call leaves no file behind.
  run([&] { EXPECT_EQ(file_create_new("OTHER.TMP"), FILE_INVALID); });
  EXPECT_FALSE(exists("OTHER.TMP"));
}

TEST_F(FilesTest, RewindFailureHitsThatFileOnly) {
  put("ROM.BIN", {1, 2, 3});
  put("OTHER.BIN", {4});
  // The lower-case fault name reaches ROM.BIN; only rewinds of that file fail.
  faults().rewind_fails = "rom.bin";
  run([&] {
    const FileHandle rom = file_open_read("ROM.BIN");
    const FileHandle other = file_open_read("OTHER.BIN");
    EXPECT_FALSE(file_rewind(rom));
    EXPECT_TRUE(file_rewind(other));
    file_close(rom);
    file_close(other);
  });
}

TEST_F(FilesTest, RenameFailureChangesNothingUnlessItDropsTheTarget) {
  // Each pass recreates both files, because the second run of the previous pass moved NEW.TMP to
  // OTHER.BIN. The faults stay set for both runs within a pass.
  for (const bool drops : {false, true}) {
    put("NEW.TMP", {2});
    put("OLD.BIN", {1});
    faults().rename_fails = "old.bin";
    faults().rename_drops_target = drops;
    run([&] { EXPECT_FALSE(file_rename("NEW.TMP", "OLD.BIN")); });
    EXPECT_EQ(get("NEW.TMP"), (Bytes{2}));
    // With `rename_drops_target` set, the failed rename loses the target but keeps the source;
    // without it, both files stay.
    EXPECT_EQ(exists("OLD.BIN"), !drops);
    // Only the named target fails.
    run([&] { EXPECT_TRUE(file_rename("NEW.TMP", "OTHER.BIN")); });
  }
}

TEST_F(FilesTest, ClearedFaultsNoLongerApply) {
  put("FLASH.BIN", {1});
  faults().open_fails = "FLASH.BIN";
  run([&] { EXPECT_EQ(file_open_read("FLASH.BIN"), FILE_INVALID); });
  // Assigning a default `FileFaults` clears every fault at once; until then a fault keeps applying
  // across runs.
  faults() = sim::FileFaults{};
  run([&] {
    const FileHandle file = file_open_read("FLASH.BIN");
    EXPECT_NE(file, FILE_INVALID);
    file_close(file);
  });
}

// --- Fault hit counters
// ---------------------------------------------------------------------------

// What a case does with the files: A.BIN holds four bytes.
enum class FileAction : uint8_t {
  Read,    // A.BIN opened, read 2, 2, rewound, read 4, closed
  Length,  // the length of A.BIN taken by name
  Write,   // B.TMP created, written 3 and 3 bytes, closed and renamed over A.BIN
};

// `expected` defaults to all zero, so each case lists only the counters it expects to move.
struct FileHitsCase {
  const char* name;
  sim::FileFaults faults;
  FileAction action;
  sim::FileFaultHits expected = {};
};
void PrintTo(const FileHitsCase& c, std::ostream* out) {
  *out << c.name;
}

class FilesFaultHitsTest : public FilesTest, public ::testing::WithParamInterface<FileHitsCase> {};

// The test calls the host file layer directly, not through `run`, so no routine exit or open-file
// check applies; only the fault counters are checked.
TEST_P(FilesFaultHitsTest, CountsEachOperationTheFaultFailed) {
  const FileHitsCase& c = GetParam();
  put("A.BIN", {1, 2, 3, 4});
  faults() = c.faults;
  sim::HostFiles& files = machine_.files();
  uint8_t buffer[8] = {};
  // Each action makes a fixed sequence of calls: Read makes three reads, one rewind and one close;
  // Length makes one measure; Write makes one create, two writes, one close and one rename.
  switch (c.action) {
    case FileAction::Read: {
      const int handle = files.open_read("A.BIN");
      files.read(handle, buffer, 2);
      files.read(handle, buffer, 2);
      files.rewind(handle);
      files.read(handle, buffer, 4);
      files.close(handle);
      break;
    }
    case FileAction::Length:
      files.length("A.BIN");
      break;
    case FileAction::Write: {
      const int handle = files.create("B.TMP");
      files.write(handle, buffer, 3);
      files.write(handle, buffer, 3);
      files.close(handle);
      files.rename("B.TMP", "A.BIN");
      break;
    }
  }
  const sim::FileFaultHits& hits = files.fault_hits();
  // Each counter is compared separately, so a failure names the exact field that disagreed.
  EXPECT_EQ(hits.open_fails, c.expected.open_fails);
  EXPECT_EQ(hits.read_fails, c.expected.read_fails);
  EXPECT_EQ(hits.failing_read, c.expected.failing_read);
  EXPECT_EQ(hits.rewind_fails, c.expected.rewind_fails);
  EXPECT_EQ(hits.length_fails, c.expected.length_fails);
  EXPECT_EQ(hits.create_fails, c.expected.create_fails);
  EXPECT_EQ(hits.write_fails, c.expected.write_fails);
  EXPECT_EQ(hits.close_fails, c.expected.close_fails);
  EXPECT_EQ(hits.rename_fails, c.expected.rename_fails);
}

// These counts rest on the fixed sequences above. A fault for X.BIN is never hit. Every read
// failing gives 3 hits, one per read. A limit of 5 exceeds the four bytes A.BIN holds, so no read
// is failed. The second read failing gives 1 hit. A ninth read is never made. "*" fails both
// writes, while the rename is not counted as a write. A write fault on A.BIN, which is only a
// rename target, counts nothing. A close fault on a file that was only read counts nothing either.
INSTANTIATE_TEST_SUITE_P(
    Files, FilesFaultHitsTest,
    ::testing::Values(
        FileHitsCase{.name = "NoFault", .faults = {}, .action = FileAction::Read},
        // The reads, rewind and close of the handle that never opened fail, but not by a fault.
        FileHitsCase{.name = "OpenFails",
                     .faults = {.open_fails = "a.bin"},
                     .action = FileAction::Read,
                     .expected = {.open_fails = 1}},
        FileHitsCase{.name = "OpenFailsOnANameNeverOpened",
                     .faults = {.open_fails = "X.BIN"},
                     .action = FileAction::Read},
        FileHitsCase{.name = "OpenFailsAlsoFailsLength",
                     .faults = {.open_fails = "A.BIN"},
                     .action = FileAction::Length,
                     .expected = {.open_fails = 1}},
        FileHitsCase{.name = "LengthFails",
                     .faults = {.length_fails = "*"},
                     .action = FileAction::Length,
                     .expected = {.length_fails = 1}},
        FileHitsCase{.name = "ReadFailsAfterThreeBytes",  // the short second read is no failure
                     .faults = {.read_fails = "A.BIN", .read_fails_after = 3},
                     .action = FileAction::Read,
                     .expected = {.read_fails = 1}},
        FileHitsCase{.name = "ReadFailsEveryRead",
                     .faults = {.read_fails = "A.BIN"},
                     .action = FileAction::Read,
                     .expected = {.read_fails = 3}},
        FileHitsCase{.name = "ReadFailsAfterMoreThanTheFileHolds",
                     .faults = {.read_fails = "A.BIN", .read_fails_after = 5},
                     .action = FileAction::Read},
        FileHitsCase{.name = "SecondReadFails",
                     .faults = {.failing_read = 2},
                     .action = FileAction::Read,
                     .expected = {.failing_read = 1}},
        FileHitsCase{.name = "NinthReadNeverMade",
                     .faults = {.failing_read = 9},
                     .action = FileAction::Read},
        FileHitsCase{.name = "RewindFails",
                     .faults = {.rewind_fails = "A.BIN"},
                     .action = FileAction::Read,
                     .expected = {.rewind_fails = 1}},
        FileHitsCase{.name = "CreateFails",  // what follows fails for want of a file
                     .faults = {.create_fails = "B.TMP"},
                     .action = FileAction::Write,
                     .expected = {.create_fails = 1}},
        FileHitsCase{.name = "WriteFailsAfterFourBytes",
                     .faults = {.write_fails = "B.TMP", .write_fails_after = 4},
                     .action = FileAction::Write,
                     .expected = {.write_fails = 1}},
        FileHitsCase{.name = "WriteFailsEveryWrite",
                     .faults = {.write_fails = "*"},
                     .action = FileAction::Write,
                     .expected = {.write_fails = 2}},
        FileHitsCase{.name = "WriteFailsOnAFileOnlyRead",
                     .faults = {.write_fails = "A.BIN"},
                     .action = FileAction::Write},
        FileHitsCase{.name = "CloseFails",
                     .faults = {.close_fails = "B.TMP"},
                     .action = FileAction::Write,
                     .expected = {.close_fails = 1}},
        FileHitsCase{.name = "CloseFailsOnlyForAWrittenFile",
                     .faults = {.close_fails = "A.BIN"},
                     .action = FileAction::Read},
        FileHitsCase{.name = "RenameFails",
                     .faults = {.rename_fails = "A.BIN"},
                     .action = FileAction::Write,
                     .expected = {.rename_fails = 1}}));

}  // namespace
