// How ecsim writes its files (the flash files, the screen, the traces): so that a failure, a full
// disk or a signal never leaves a file half old and half new.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ecsim {

// Writes a file's contents to the stream it is given; a failed write shows in the stream's state.
using FileWriter = std::function<void(std::ostream&)>;

// Runs right after a file holds its new contents, with the interrupt signals held, so that
// whoever is told that it was saved is told the truth.
using SavedNote = std::function<void()>;

// Puts what `write` writes in the file so that it holds either its old contents or all of the
// new ones, whatever fails: they are written to a new file beside it (same folder, a name no other
// file has, removed by a signal that ends ecsim meanwhile), flushed to the disk, and that file is
// renamed over the old one (through a symbolic link, the file it points to). The old file's mode,
// owner and group carry over (the owner as far as the host lets this process give it). A file
// with several names (hard links) is written in place from the complete new file instead, so
// every name keeps seeing it. On failure the new file is removed, the old one is as it was, and
// the error names the file and the host's reason.
std::optional<std::string> replace_file(const std::string& path, const FileWriter& write,
                                        const SavedNote& saved = {});
std::optional<std::string> replace_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Why the file that replace_file writes beside `path` could not be made under its name (too long
// for the folder), or nothing: checked before a run, so that a save does not fail after it.
std::optional<std::string> temporary_name_problem(const std::string& path);

// Writes one of ecsim's outputs (--screen, --trace, --trace-raw): "-" is the standard output; a
// FIFO or a device is written as it is (a FIFO nobody reads is an error, not a wait for ever);
// any other file is replaced as above. `writing` runs before the first byte goes where it cannot
// be taken back (the standard output, a FIFO, a device), `saved` as above. The error reads
// "OPTION 'PATH': cannot write: REASON" or replace_file's.
std::optional<std::string> save_output(const char* option, const std::string& path,
                                       const FileWriter& write,
                                       const std::function<void()>& writing = {},
                                       const SavedNote& saved = {});

}  // namespace ecsim
