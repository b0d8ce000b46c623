// Fields both programs fill in on the info page.
#pragma once

// The EC's version at (57, 5): 02.05 as 1.02.05, 0205 as 1.00.0205; nothing for an empty answer
// or one from an EC that did not answer (first byte 0xFF).
void show_ec_version(const char* version);
