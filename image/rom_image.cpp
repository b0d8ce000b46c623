#include "image/rom_image.h"

#include "platform/memory.h"

namespace {

void fill(uint8_t* buffer, uint32_t count, uint8_t value) {
  for (uint32_t i = 0; i < count; ++i)
    buffer[i] = value;
}

// Reads until the half is full or the file ends: the bytes read, or -1 on a read error.
int32_t read_half(FileHandle file, uint8_t* half) {
  uint32_t total = 0;
  while (total < HALF_SIZE) {
    const int32_t got = file_read(file, half + total, HALF_SIZE - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
  }
  return static_cast<int32_t>(total);
}

}  // namespace

bool obtain_halves(RomImage* image, SizeMode mode) {
  image->half_count = half_count(mode);
  for (uint8_t k = 0; k < MAX_HALVES; ++k) {
    image->halves[k] = nullptr;
    image->bytes_read[k] = 0;
  }
  for (uint8_t k = 0; k < image->half_count; ++k) {
    image->halves[k] = static_cast<uint8_t*>(mem_obtain(HALF_SIZE));
    if (image->halves[k] == nullptr) return false;
  }
  return true;
}

void release_halves(RomImage* image) {
  for (uint8_t k = 0; k < MAX_HALVES; ++k) {
    if (image->halves[k] != nullptr) mem_release(image->halves[k]);
    image->halves[k] = nullptr;
  }
}

void release_image_work(FileHandle* file, RomImage* image, RomImage* readback) {
  if (*file != FILE_INVALID) file_close(*file);
  *file = FILE_INVALID;
  release_halves(image);
  release_halves(readback);
}

bool load_image(FileHandle file, RomImage* image, RomImage* readback) {
  for (uint8_t k = 0; k < image->half_count; ++k)
    fill(image->halves[k], HALF_SIZE, ERASED_BYTE);
  for (uint8_t k = 0; k < readback->half_count; ++k) {
    fill(readback->halves[k], HALF_SIZE, ERASED_BYTE);
  }
  uint16_t sum = 0;
  bool at_end = false;
  bool ok = true;
  for (uint8_t k = 0; k < image->half_count; ++k) {
    const int32_t got = at_end || !ok ? 0 : read_half(file, image->halves[k]);
    if (got < 0) ok = false;
    image->bytes_read[k] = static_cast<uint16_t>(got < 0 ? 0 : got);
    at_end = image->bytes_read[k] < HALF_SIZE;
    for (uint32_t i = 0; i < image->bytes_read[k]; ++i) {
      sum = static_cast<uint16_t>(sum + image->halves[k][i]);
    }
  }
  image->checksum = sum;
  return ok;
}
