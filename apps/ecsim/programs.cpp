#include "apps/ecsim/programs.h"

#include <cctype>
#include <cstring>

#include "main_ec/read_back.h"
#include "main_ec/zytburnr.h"
#include "second_ec/zytburn2.h"

namespace ecsim {

namespace {
const Program PROGRAMS[] = {
    {.name = "ZYTBURNR",
     .entry = zytburnr_main,
     .image_argument = ZYTBURNR_IMAGE_ARGUMENT,
     .attempts = ZYTBURNR_ATTEMPT_LIMIT,
     .read_back = READ_BACK_FILE,
     .read_back_temporary = READ_BACK_TEMPORARY,
     .temporary_digits = TEMPORARY_DIGITS},
    {.name = "ZYTBURN2",
     .entry = zytburn2_main,
     .image_argument = ZYTBURN2_IMAGE_ARGUMENT,
     .attempts = ZYTBURN2_ATTEMPT_LIMIT,
     .read_back = nullptr,
     .read_back_temporary = nullptr,
     .temporary_digits = 0},
};

constexpr size_t COUNTER_DIGITS = 3;
}  // namespace

const Program* find_program(const std::string& name) {
  for (const Program& program : PROGRAMS) {
    const std::string wanted = program.name;
    if (wanted.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      same = same && std::toupper(static_cast<unsigned char>(name[i])) == wanted[i];
    }
    if (same) return &program;
  }
  return nullptr;
}

std::string program_names() {
  std::string names;
  for (const Program& program : PROGRAMS)
    names += (names.empty() ? "" : ", ") + std::string(program.name);
  return names;
}

std::optional<std::string> image_argument(const Program& program,
                                          const std::vector<std::string>& program_line) {
  const auto index = static_cast<size_t>(program.image_argument);
  if (index >= program_line.size()) return std::nullopt;
  return program_line[index];
}

bool is_read_back_temporary(const Program& program, const std::string& file_name) {
  if (program.read_back_temporary == nullptr) return false;
  const std::string pattern = program.read_back_temporary;
  if (file_name.size() != pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool digit =
        i >= program.temporary_digits && i < program.temporary_digits + COUNTER_DIGITS;
    if (digit ? std::isdigit(static_cast<unsigned char>(file_name[i])) == 0
              : file_name[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace ecsim
