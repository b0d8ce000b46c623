// File services. Every operation reports honestly whether it did what it was asked.
#pragma once

#include <stdint.h>

using FileHandle = int16_t;
constexpr FileHandle FILE_INVALID = -1;

// Reading raw bytes.
FileHandle file_open_read(const char* name);
// Returns the bytes read (0 at the end of the file), or -1 on a read error.
int32_t file_read(FileHandle file, void* buffer, uint32_t count);
bool file_rewind(FileHandle file);
// Opens the file by name as a second, independent handle and takes its length.
bool file_length(const char* name, int32_t* length);

// Writing raw bytes: created, or emptied if it exists.
FileHandle file_create(const char* name);
// Returns the bytes written, or -1 on a write error. Fewer than `count` is a failure too.
int32_t file_write(FileHandle file, const void* buffer, uint32_t count);

// Closes a file of either kind; false when buffered data could not be written.
bool file_close(FileHandle file);

// Replaces `to` with `from` in one step (the safe way to update a file), or removes a file.
bool file_rename(const char* from, const char* to);
bool file_remove(const char* name);
