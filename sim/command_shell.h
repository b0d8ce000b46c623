// The command interpreter: records every command line a program runs. Commands run on the
// host only when the machine is told to; otherwise the interpreter answers with a set result.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/console.h"

namespace sim {

class CommandShell {
 public:
  void set_run_on_host(bool run) { run_on_host_ = run; }
  // What a command that is not run on the host prints and returns.
  void set_simulated_result(int status, std::string output) {
    simulated_status_ = status;
    simulated_output_ = std::move(output);
  }

  // Runs `command_line` (recorded in any case); its output lands on the console at the cursor.
  int run(const std::string& command_line, Console& console, const std::string& directory);

  const std::vector<std::string>& commands() const { return commands_; }

 private:
  bool run_on_host_ = false;
  int simulated_status_ = 0;
  std::string simulated_output_;
  std::vector<std::string> commands_;
};

}  // namespace sim
