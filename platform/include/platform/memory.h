// Conventional memory.
#pragma once

#include <stdint.h>

// Returns a buffer of `size` bytes, or nullptr when there is not enough memory.
void* mem_obtain(uint32_t size);
void mem_release(void* buffer);
