#include "sim/command_shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace sim {

namespace {
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}
}  // namespace

int CommandShell::run(const std::string& command_line, Console& console,
                      const std::string& directory) {
  commands_.push_back(command_line);
  if (!run_on_host_) {
    console.write_stdout(simulated_output_);
    return simulated_status_;
  }
  // Running the user's own command is the point here; only the directory is quoted.
  const std::string host = "cd " + quoted(directory) + " && " + command_line + " 2>&1";
  std::FILE* pipe = ::popen(host.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 4096> chunk;
  size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    console.write_stdout(std::string_view(chunk.data(), got));
  }
  const int status = ::pclose(pipe);
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace sim
