// Files of the virtual notebook: real files in a host directory, with failures that a test can
// inject per operation and per file name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Names that an injected failure applies to: one file name (compared without regard to case,
// as DOS does) or "*" for every file.
struct FileFaults {
  std::string open_fails = {};  // opening for reading (and measuring the length)
  std::string read_fails = {};  // reads once `read_fails_after` bytes have been read (over the
                                // handle's life, rewinds included)
  uint64_t read_fails_after = 0;
  // n, from 1: the read that becomes entry n of the read log fails with -1 without reading
  // anything, whatever the file; 0: none.
  uint64_t failing_read = 0;
  std::string rewind_fails = {};  // rewinding a file opened for reading
  std::string length_fails = {};  // taking the length by name (the file still opens)
  std::string create_fails = {};  // creating for writing (also a file made anew)
  std::string write_fails = {};   // writes once `write_fails_after` bytes have been written
  uint64_t write_fails_after = 0;
  std::string close_fails = {};  // closing a file that was written
  std::string rename_fails =
      {};  // replacing a file by renaming another over it (NAME is the new name)
  bool rename_drops_target = false;  // a failing replace has removed the old file first, as a
                                     // file system without a one-step replace may leave it
};

// How many operations each fault of FileFaults failed.
struct FileFaultHits {
  uint64_t open_fails = 0;  // opens, and lengths taken by name
  uint64_t read_fails = 0;
  uint64_t failing_read = 0;
  uint64_t rewind_fails = 0;
  uint64_t length_fails = 0;
  uint64_t create_fails = 0;
  uint64_t write_fails = 0;
  uint64_t close_fails = 0;
  uint64_t rename_fails = 0;
};

// One read a program made, as it was answered.
struct FileRead {
  uint64_t requested;
  int64_t result;  // bytes read, 0 at the end of the file, -1 on a read error

  bool operator==(const FileRead&) const = default;
};

class HostFiles {
 public:
  explicit HostFiles(std::filesystem::path directory = std::filesystem::current_path())
      : directory_(std::move(directory)) {}
  ~HostFiles() { close_all(); }
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  void set_directory(std::filesystem::path directory) { directory_ = std::move(directory); }
  const std::filesystem::path& directory() const { return directory_; }
  std::filesystem::path host_path(const std::string& name) const;
  FileFaults& faults() { return faults_; }
  const FileFaultHits& fault_hits() const { return fault_hits_; }

  // The operations the programs use. Handles are small non-negative numbers; -1 is failure, and
  // TAKEN what create_new finds when the name is in use.
  static constexpr int TAKEN = -2;
  int open_read(const std::string& name);
  int64_t read(int handle, void* buffer, uint64_t count);
  bool rewind(int handle);
  std::optional<int64_t> length(const std::string& name);
  int create(const std::string& name);
  int create_new(const std::string& name);
  int64_t write(int handle, const void* buffer, uint64_t count);
  bool close(int handle);
  // Replaces `to` if it exists, unless it is read-only (no write bit for its owner).
  bool rename(const std::string& from, const std::string& to);
  bool remove(const std::string& name);

  // What an operating system does when a program ends: closes what it left open.
  int close_all();
  int open_count() const;

  // Every read since the start or the last clear_read_log, in order.
  const std::vector<FileRead>& read_log() const { return read_log_; }
  void clear_read_log() { read_log_.clear(); }

 private:
  struct OpenFile {
    std::FILE* stream = nullptr;
    std::string name;
    bool writing = false;
    uint64_t written = 0;
    uint64_t read = 0;
  };
  bool applies(const std::string& pattern, const std::string& name) const;
  OpenFile* find(int handle);
  int add(OpenFile file);
  int64_t read_file(int handle, void* buffer, uint64_t count);

  std::filesystem::path directory_;
  FileFaults faults_;
  FileFaultHits fault_hits_;
  std::vector<std::optional<OpenFile>> files_;
  std::vector<FileRead> read_log_;
};

}  // namespace sim
