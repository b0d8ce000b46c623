#include "apps/ecsim/programs.h"

#include <cctype>

#include "main_ec/zytburnr.h"
#include "run/profile.h"
#include "second_ec/zytburn2.h"

namespace ecsim {

namespace {
const Program PROGRAMS[] = {
    {"ZYTBURNR", zytburnr_main, MAX_ATTEMPTS},
    {"ZYTBURN2", zytburn2_main, MAX_ATTEMPTS},
};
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

}  // namespace ecsim
