// The start of a run both programs share, once the logo page is up and the keyboard masked:
// what the EC says it is, the image file and its tags, the info page, the size rule, the
// identity questions and the image buffers. Every refusal ends the run with EXIT_REFUSED.
#pragma once

#include "image/rom_image.h"
#include "run/run_state.h"

// The EC's version and project, then the start-up RAM read of the main EC.
void read_ec_identity(Run* run);
// Opens and scans the image, shows the info page, and measures the file against the size rule
// of `mode`. A file that cannot be read again from its start, or whose length cannot be taken
// (a pipe, a device), is refused: what would be sent is not what was checked.
void accept_image(Run* run, SizeMode mode);
// Compares the image's chip and project tags with the EC and asks when they differ; an image
// without a version tag is refused.
void check_identity(Run* run);
// The halves of the image and of the read-back.
void obtain_image_work(Run* run, SizeMode mode);
