// The second EC flash tool.
#pragma once

#include <stdint.h>

constexpr char ZYTBURN2_BANNER[] =
    "Flash Memory Download Utility for 2'nd EC        Revision : 1.0  2012/10/03";

// The whole program: argv[1] is the image file; further arguments are ignored.
int zytburn2_main(int argc, char** argv);

// What whoever runs the program needs to know of it: the argument that names the image and the
// attempts it gives the block before "Flash Error !". It writes no file.
constexpr int ZYTBURN2_IMAGE_ARGUMENT = 1;
constexpr uint8_t ZYTBURN2_ATTEMPT_LIMIT = 11;
