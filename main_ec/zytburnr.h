// The main EC flash tool.
#pragma once

constexpr char ZYTBURNR_BANNER[] =
    "Flash Memory Download Utility for EC ZYT4410    Revision : 2.4   2014/09/26";

// The whole program: argv[1] is the image file, then options. Returns or exits with its status.
int zytburnr_main(int argc, char** argv);
