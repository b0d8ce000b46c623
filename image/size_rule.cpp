#include "image/size_rule.h"

bool measure_image_length(const char* name, int32_t* length) {
  return file_length(name, length);
}

SizeVerdict check_image_size(int32_t length, SizeMode mode) {
  if (mode == SizeMode::Size128K) {
    return length >= IMAGE_64K && length <= IMAGE_128K ? SizeVerdict::Accepted
                                                       : SizeVerdict::Not128K;
  }
  return length <= IMAGE_64K ? SizeVerdict::Accepted : SizeVerdict::Over64K;
}
