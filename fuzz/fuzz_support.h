// What the fuzz targets share: a check that stops the run with a message, and one virtual
// notebook per process whose files live in a temporary directory removed at exit.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/machine.h"

// An invariant the target asserts; a violation is reported as a crash with its text.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

namespace fuzz {

class Notebook {
 public:
  Notebook() {
    // Every input is written to a file: in memory when the host has a RAM file system, since a
    // disk file rewritten many thousand times a second is flushed on each close.
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "zyt_fuzz_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = pattern;
    machine_.files().set_directory(dir_);
  }
  ~Notebook() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Notebook(const Notebook&) = delete;
  Notebook& operator=(const Notebook&) = delete;

  sim::Machine& machine() { return machine_; }

  void put(const char* name, const uint8_t* data, size_t size) {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }

 private:
  std::filesystem::path dir_;
  sim::Machine machine_;
};

// One per process, made on first use and removed when the fuzzer exits.
inline Notebook& notebook() {
  static Notebook instance;
  return instance;
}

inline uint16_t sum16(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum += data[i];
  return static_cast<uint16_t>(sum);
}

}  // namespace fuzz
