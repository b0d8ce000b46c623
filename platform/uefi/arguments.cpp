// The program's arguments from the shell's command line.
#include "platform/uefi/arguments.h"

#include "platform/uefi/uefi_env.h"

namespace uefi {
namespace {

constexpr size_t MAX_ARGS = 32;
constexpr size_t ARG_TEXT_SIZE = 1024;
char arg_text[ARG_TEXT_SIZE];
char* arg_vector[MAX_ARGS + 1];
char program_name[16];

bool is_blank(CHAR16 c) {
  return c == u' ' || c == u'\t';
}

// ASCII for the programs; anything else becomes '?'.
char narrow(CHAR16 c) {
  return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
}

// The shell hands the program its command line as UCS-2 text, the program name first. A boot
// option's binary data, or text with control characters in it, counts as no arguments.
bool looks_like_command_line(const CHAR16* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == 0) return true;
    if (text[i] < 0x20 && text[i] != u'\t') return false;
  }
  return true;
}

// Splits at blanks; double quotes group blanks into one argument and are removed, and the
// shell's escape character '^' takes the next character literally.
int split_arguments(const CHAR16* text, size_t length) {
  int count = 0;
  size_t out = 0;
  size_t i = 0;
  while (count < static_cast<int>(MAX_ARGS)) {
    while (i < length && text[i] != 0 && is_blank(text[i]))
      ++i;
    if (i >= length || text[i] == 0) break;
    if (out + 1 >= ARG_TEXT_SIZE) break;
    arg_vector[count++] = &arg_text[out];
    bool quoted = false;
    while (i < length && text[i] != 0 && (quoted || !is_blank(text[i]))) {
      CHAR16 c = text[i++];
      if (c == u'"') {
        quoted = !quoted;
        continue;
      }
      if (c == u'^' && i < length && text[i] != 0) c = text[i++];
      if (out + 2 < ARG_TEXT_SIZE) arg_text[out++] = narrow(c);
    }
    arg_text[out++] = '\0';
  }
  arg_vector[count] = nullptr;
  return count;
}

// argv[0]: the program's file name without folder and without ".EFI", as DOS gave it.
void set_program_name(int argc) {
  if (argc == 0) return;
  const char* name = arg_vector[0];
  for (const char* p = arg_vector[0]; *p != '\0'; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  }
  size_t length = 0;
  while (name[length] != '\0' && name[length] != '.' && length + 1 < sizeof program_name) {
    program_name[length] = name[length];
    ++length;
  }
  program_name[length] = '\0';
  arg_vector[0] = program_name;
}

}  // namespace

Arguments parse_arguments(const char* fallback_name) {
  const auto* text = static_cast<const CHAR16*>(env.loaded_image->LoadOptions);
  const size_t length = env.loaded_image->LoadOptionsSize / sizeof(CHAR16);
  int argc = 0;
  if (text != nullptr && length > 0 && looks_like_command_line(text, length)) {
    argc = split_arguments(text, length);
  }
  if (argc == 0) {
    size_t i = 0;
    for (; fallback_name[i] != '\0' && i + 1 < sizeof program_name; ++i)
      program_name[i] = fallback_name[i];
    program_name[i] = '\0';
    arg_vector[0] = program_name;
    arg_vector[1] = nullptr;
    return {1, arg_vector};
  }
  set_program_name(argc);
  return {argc, arg_vector};
}

}  // namespace uefi
