// Whether an image belongs to the machine: the comparisons both programs make with what the EC
// reports, and the questions they ask when something differs.
#pragma once

#include <stdint.h>

constexpr char CHIP_PROMPT[] = "The Chip id of ROM file is different with system. Continue(Y/N)? n";
constexpr char PROJECT_PROMPT[] =
    "The project name of ROM file is different with system. Continue(Y/N)? n";

// Exact, case-sensitive comparison of two texts.
bool same_text(const char* a, const char* b);

// Projects whose keyboard and auxiliary device stay enabled while flashing (the EC's answer
// decides, not the image's tag).
bool is_special_project(const char* ec_project);
