// ecsim's own words on its command line: an option it does not know, with the nearest one it
// does, and one of its options written after the program, where it goes to the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ecsim {

// The name in `names` nearest to `word` by edit distance, or empty when none is near (more
// than half of the word would have to change).
std::string closest_name(const std::string& word, const std::vector<std::string>& names);

// For the word where PROGRAM should be: when it looks like an option ("-x", "--xyz"; "-" alone
// is a file name), the message "unknown option '--trace-row' (did you mean --trace-raw?)".
std::optional<std::string> unknown_option(const std::string& word,
                                          const std::vector<std::string>& names);

// One warning for each program argument that is exactly one of `names`: it goes to the program
// as it always does, but the user probably meant it for ecsim.
std::vector<std::string> misplaced_options(const std::vector<std::string>& program_arguments,
                                           const std::vector<std::string>& names);

}  // namespace ecsim
