// `ecsim ec-bridge`: the virtual notebook's EC models for a program running elsewhere.
#pragma once

namespace ecsim {

// Runs the command with its own arguments (argv[0] is "ec-bridge"); returns ecsim's status.
int run_ec_bridge(int argc, char** argv);

}  // namespace ecsim
