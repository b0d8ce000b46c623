// The files named on ecsim's command line, checked before the program runs so that a wrong
// name costs nothing. Nothing is created, emptied or changed by a check.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ecsim {

// "-" names standard output for the files written at the end.
constexpr const char* STANDARD_OUTPUT = "-";

// A file option: its name on the command line, the value given, and whether the program reads
// it as a flash file (replaced at the end) or only writes it at the end.
struct FileOption {
  const char* name;
  const std::string* path;
  bool flash;
};

// Every file option given must name a file that can be read and written as it will be, and no
// two may name the same file (in any spelling, or through a link): all checked before anything
// runs. The error names
// the option, the name and the reason: "--flash2 './a.bin': the same file as --flash 'a.bin'".
std::optional<std::string> check_files(const std::vector<FileOption>& given);

// A flash file (--flash, --flash2): when it exists, a regular file that can be read; it is
// replaced at the end by a file written beside it, so its folder must exist and be writable, and
// the name of that file must fit.
// The error reads "OPTION 'PATH': REASON", the reason the host's where it has one.
std::optional<std::string> check_flash_path(const char* option, const std::string& path);

// A file written at the end (--screen, --trace, ...): not a folder; writable when it exists; a
// FIFO or a device is written as it is, any other file replaced as a flash file is. Errors as
// above.
std::optional<std::string> check_output_path(const char* option, const std::string& path);

// The file a name reaches: symbolic links followed, "." and ".." resolved, as far as the folders
// exist; the name as given when even that fails.
std::filesystem::path real_path(const std::string& path);

// Whether two names reach the same file, whether it exists yet or not ("a.bin", "./a.bin", a
// link to it).
bool same_file(const std::string& a, const std::string& b);

}  // namespace ecsim
