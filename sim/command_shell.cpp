#include "sim/command_shell.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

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
  // The command cannot run in a directory that is not there.
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) return -1;
  // Running the user's own command is the point here; only the directory is quoted. Every
  // command of the line writes its output and its errors to the console, as under DOS, and
  // none reads the host's standard input: the notebook's keyboard is virtual. The command line
  // goes last, on a line of its own, so that no list, redirection or comment in it changes this.
  const std::string host =
      "exec 2>&1 </dev/null\ncd " + quoted(directory) + " || exit 127\n" + command_line + "\n";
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
