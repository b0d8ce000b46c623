#include "image/identity.h"

namespace {
constexpr const char* SPECIAL_PROJECTS[] = {"Q218N", "W5300"};
}  // namespace

bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

bool is_special_project(const char* ec_project) {
  for (const char* special : SPECIAL_PROJECTS) {
    if (same_text(ec_project, special)) return true;
  }
  return false;
}
