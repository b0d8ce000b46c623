// The flash work of the second EC tool: quiesce, flash mode, the maker query, the block loop,
// and the completion once the image file is closed.
#pragma once

#include "second_ec/second_ec_run.h"

// With all four buffers obtained: everything up to and including releasing them. Sets
// flash_failed when a block did not verify within its attempts.
void flash_work(SecondEcRun* run);
// After the image file is closed: leave flash mode and tell the user.
void completion(SecondEcRun* run);
