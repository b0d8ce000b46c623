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
// Opens the file by name as a second, independent handle and takes its length. A length past
// what 32 bits can say (2 GiB and more) reads as INT32_MAX: still longer than any image.
bool file_length(const char* name, int32_t* length);

// Writing raw bytes: created, or emptied if it exists.
FileHandle file_create(const char* name);
// Writing raw bytes into a file made anew: FILE_TAKEN when something (a file, a folder) has the
// name already, FILE_INVALID when the file cannot be created. What is there is never touched.
constexpr FileHandle FILE_TAKEN = -2;
FileHandle file_create_new(const char* name);
// Returns the bytes written, or -1 on a write error. Fewer than `count` is a failure too.
int32_t file_write(FileHandle file, const void* buffer, uint32_t count);

// Closes a file of either kind; false when buffered data could not be written.
bool file_close(FileHandle file);

// Replaces `to` with `from` in one step (the safe way to update a file), or removes a file.
// Where the volume cannot replace in one step (FAT), `to` is deleted just before the rename:
// when file_rename fails, `from` may be the only copy, so remove it only while `to` still exists.
bool file_rename(const char* from, const char* to);
bool file_remove(const char* name);
