/*
 * Suggests the nearest known option for a mistyped one, and warns about ecsim options that were
 * written after the program.
 */
#include "apps/ecsim/command_line.h"

#include <algorithm>
#include <cstddef>

namespace ecsim {

namespace {

// This is Levenshtein distance kept in one row. `diagonal` holds the previous row's value at j-1
// before it is overwritten. For example, "row" against "raw" gives 1.
size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string closest_name(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  // A match must be strictly closer than half the word's length plus one. For "--trace-row" (11
  // characters) the limit is 6, so distances up to 5 qualify. On a tie, the earlier name wins.
  size_t best_distance = word.size() / 2 + 1;
  for (const std::string& name : names) {
    const size_t distance = edit_distance(word, name);
    if (distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<std::string> unknown_option(const std::string& word,
                                          const std::vector<std::string>& names) {
  if (word.size() < 2 || word[0] != '-') return std::nullopt;
  // With no '=', find returns npos and substr keeps the whole word.
  const std::string option = word.substr(0, word.find('='));  // --trace-row=x: the option part
  std::string message = "unknown option '" + option + "'";
  if (const std::string near = closest_name(option, names); !near.empty()) {
    message += " (did you mean " + near + "?)";
  }
  return message;
}

std::vector<std::string> misplaced_options(const std::vector<std::string>& program_arguments,
                                           const std::vector<std::string>& names) {
  std::vector<std::string> warnings;
  for (const std::string& argument : program_arguments) {
    if (std::find(names.begin(), names.end(), argument) != names.end()) {
      warnings.push_back("'" + argument +
                         "' after the program goes to the program; ecsim options go before the "
                         "program");
    }
  }
  return warnings;
}

}  // namespace ecsim
