// The second EC tool from its image buffers to its last message: quiesce, flash mode, the maker
// query and the block loop; then, once the image file is closed, leaving flash mode.
#pragma once

#include "second_ec/second_ec_run.h"

// With all four buffers obtained: everything up to and including releasing them. Sets
// flash_failed when a block did not verify within its attempts, read_failed when the image could
// not be read.
void flash_blocks(SecondEcRun* run);
// After the image file is closed: leaves flash mode and tells the user how the flash went.
void leave_flash_mode_and_report(SecondEcRun* run);
