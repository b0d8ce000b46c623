// The second EC flash tool.
#pragma once

constexpr char ZYTBURN2_BANNER[] =
    "Flash Memory Download Utility for 2'nd EC        Revision : 1.0  2012/10/03";

// The whole program: argv[1] is the image file; further arguments are ignored.
int zytburn2_main(int argc, char** argv);
