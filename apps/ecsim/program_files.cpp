#include "apps/ecsim/program_files.h"

#include "apps/ecsim/words.h"

namespace ecsim {

std::optional<std::string> check_program_files(const Program& program,
                                               const std::vector<std::string>& program_line,
                                               const sim::HostFiles& files,
                                               const std::vector<FileOption>& given) {
  const std::optional<std::string> image = image_argument(program, program_line);
  const std::string folder = real_path(files.directory().string()).string();
  for (const FileOption& option : given) {
    const std::string& path = *option.path;
    if (!option.flash && path == STANDARD_OUTPUT) continue;
    const std::string refused = std::string(option.name) + " '" + path + "': ";
    if (image && same_file(path, files.host_path(*image).string())) {
      return refused + "the same file as the program's image '" + printable(*image) + "'";
    }
    if (program.read_back == nullptr) continue;
    if (same_file(path, files.host_path(program.read_back).string())) {
      return refused + "the same file as '" + program.read_back + "', which " + program.name +
             " writes itself";
    }
    const std::filesystem::path real = real_path(path);
    if (real.parent_path() == folder && is_read_back_temporary(program, real.filename().string())) {
      return refused + "a name " + program.name + " may give the file it writes before '" +
             program.read_back + "'";
    }
  }
  return std::nullopt;
}

}  // namespace ecsim
