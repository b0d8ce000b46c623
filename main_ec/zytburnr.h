// The main EC flash tool.
#pragma once

#include <stdint.h>

constexpr char ZYTBURNR_BANNER[] =
    "Flash Memory Download Utility for EC ZYT4410    Revision : 2.4   2014/09/26";

// The whole program: argv[1] is the image file, then options. Returns or exits with its status.
int zytburnr_main(int argc, char** argv);

// What whoever runs the program needs to know of it: the argument that names the image and the
// attempts it gives a block before "Flash Error !". The files it writes itself are named in
// main_ec/read_back.h.
constexpr int ZYTBURNR_IMAGE_ARGUMENT = 1;
constexpr uint8_t ZYTBURNR_ATTEMPT_LIMIT = 11;
