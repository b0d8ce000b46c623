#include "apps/ecsim/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "apps/ecsim/save_file.h"

namespace ecsim {

namespace {

std::string refusal(const char* option, const std::string& path, const std::string& why) {
  return std::string(option) + " '" + path + "': " + why;
}

std::string host_reason(int error) {
  return std::generic_category().message(error);
}

// The folder a new file of this name goes into: writable, or the host's reason (an errno).
int folder_error(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string folder = parent.empty() ? "." : parent.string();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

// A file that replace_file saves: its folder takes a new file, under a name that fits.
std::optional<std::string> check_replace_beside(const char* option, const std::string& path,
                                                const std::string& target) {
  if (const int error = folder_error(target); error != 0) {
    return refusal(option, path, host_reason(error));
  }
  if (auto problem = temporary_name_problem(target)) return refusal(option, path, *problem);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_flash_path(const char* option, const std::string& path) {
  if (path.empty()) return refusal(option, path, host_reason(ENOENT));
  const std::string target = real_path(path).string();
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return refusal(option, path, host_reason(EISDIR));
    if (!S_ISREG(info.st_mode)) return refusal(option, path, "not a regular file");
    if (::access(target.c_str(), R_OK) != 0) return refusal(option, path, host_reason(errno));
  } else if (errno != ENOENT) {
    return refusal(option, path, host_reason(errno));
  }
  return check_replace_beside(option, path, target);
}

std::optional<std::string> check_output_path(const char* option, const std::string& path) {
  if (path.empty()) return refusal(option, path, host_reason(ENOENT));
  const std::string target = real_path(path).string();
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return refusal(option, path, host_reason(EISDIR));
    if (::access(target.c_str(), W_OK) != 0) return refusal(option, path, host_reason(errno));
    // A FIFO or a device is written as it is; a regular file is replaced by one beside it.
    if (!S_ISREG(info.st_mode)) return std::nullopt;
  } else if (errno != ENOENT) {
    return refusal(option, path, host_reason(errno));
  }
  return check_replace_beside(option, path, target);
}

std::filesystem::path real_path(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  // Made absolute first: a relative name whose first folder is missing would stay as given.
  std::filesystem::path real = std::filesystem::weakly_canonical(absolute, error);
  return error || real.empty() ? absolute : real;
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return real_path(a) == real_path(b);
}

std::optional<std::string> check_files(const std::vector<FileOption>& given) {
  for (const FileOption& option : given) {
    if (!option.flash && *option.path == STANDARD_OUTPUT) continue;
    const auto error = option.flash ? check_flash_path(option.name, *option.path)
                                    : check_output_path(option.name, *option.path);
    if (error) return error;
  }
  for (size_t i = 0; i < given.size(); ++i) {
    for (size_t j = i + 1; j < given.size(); ++j) {
      // "-" is the standard output, not a file of that name, and no two outputs share it.
      const bool standard_output_i = !given[i].flash && *given[i].path == STANDARD_OUTPUT;
      const bool standard_output_j = !given[j].flash && *given[j].path == STANDARD_OUTPUT;
      const bool same = standard_output_i || standard_output_j
                            ? standard_output_i && standard_output_j
                            : same_file(*given[i].path, *given[j].path);
      if (same) {
        return std::string(given[j].name) + " '" + *given[j].path + "': the same file as " +
               given[i].name + " '" + *given[i].path + "'";
      }
    }
  }
  return std::nullopt;
}

}  // namespace ecsim
