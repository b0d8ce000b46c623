// Program start and end on UEFI firmware: the arguments from the shell's command line, the
// watchdog, the hardware claim, the exit status, conventional memory, and the few C library
// routines the compiler expects.
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/uefi/uefi_env.h"

namespace uefi {

Environment env;

namespace {

constexpr size_t MAX_ARGS = 32;
constexpr size_t ARG_TEXT_SIZE = 1024;
char arg_text[ARG_TEXT_SIZE];
char* arg_vector[MAX_ARGS + 1];
char program_name[16];

bool hardware_claimed = false;
EFI_TPL tpl_before_claim = TPL_APPLICATION;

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

int parse_arguments(const char* fallback_name) {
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
    return 1;
  }
  set_program_name(argc);
  return argc;
}

// Allocations the program has not given back; freed at the end so that the shell gets its
// memory back after a run that keeps its buffers to the end.
constexpr size_t MAX_BLOCKS = 64;
void* blocks[MAX_BLOCKS];

}  // namespace

void claim_hardware() {
  if (hardware_claimed) return;
  tpl_before_claim = env.boot->RaiseTPL(TPL_NOTIFY);
  hardware_claimed = true;
}

void release_hardware() {
  if (!hardware_claimed) return;
  hardware_claimed = false;
  env.boot->RestoreTPL(tpl_before_claim);
}

FirmwareTurn::FirmwareTurn() : reclaim_(hardware_claimed) {
  release_hardware();
}

FirmwareTurn::~FirmwareTurn() {
  if (reclaim_) claim_hardware();
}

void memory_finish() {
  for (void*& block : blocks) {
    if (block != nullptr) env.boot->FreePool(block);
    block = nullptr;
  }
}

EFI_STATUS start(EFI_HANDLE image, EFI_SYSTEM_TABLE* system, ProgramMain program,
                 const char* name) {
  env.image = image;
  env.system = system;
  env.boot = system->BootServices;
  env.runtime = system->RuntimeServices;
  EFI_GUID loaded_image_guid = LOADED_IMAGE_PROTOCOL;
  void* interface = nullptr;
  if (env.boot->HandleProtocol(image, &loaded_image_guid, &interface) != EFI_SUCCESS) {
    return EFI_LOAD_ERROR;
  }
  env.loaded_image = static_cast<EFI_LOADED_IMAGE*>(interface);
  // The firmware would reset the machine after five minutes, in the middle of a flash.
  env.boot->SetWatchdogTimer(0, 0, 0, nullptr);

  time_start();
  ports_start();
  console_start();
  files_start();

  const int argc = parse_arguments(name);
  program_exit(program(argc, arg_vector));
}

}  // namespace uefi

// The exit status reaches the shell as the image's EFI status: 0 as EFI_SUCCESS, any other
// status n as the error status with code n, which the UEFI shell shows in %lasterror% as 0xn
// (it clears the error bit).
[[noreturn]] void program_exit(int status) {
  using namespace uefi;
  ports_finish();
  release_hardware();
  files_finish();
  memory_finish();
  console_finish();
  EFI_STATUS code = EFI_SUCCESS;
  if (status != 0) code = EFIERR(static_cast<EFI_STATUS>(static_cast<unsigned>(status) & 0xFFFF));
  env.boot->Exit(env.image, code, 0, nullptr);
  // Exit does not come back. Should a firmware return all the same, the processor sleeps here
  // between interrupts. An endless loop without side effects is undefined behaviour, which the
  // compiler may remove: the volatile halt, with its memory clobber, keeps the loop.
  for (;;) {
    __asm__ volatile("hlt" ::: "memory");
  }
}

void* mem_obtain(uint32_t size) {
  using namespace uefi;
  size_t slot = 0;
  while (slot < MAX_BLOCKS && blocks[slot] != nullptr)
    ++slot;
  if (slot == MAX_BLOCKS || size == 0) return nullptr;
  void* buffer = nullptr;
  if (env.boot->AllocatePool(EfiLoaderData, size, &buffer) != EFI_SUCCESS) return nullptr;
  blocks[slot] = buffer;
  return buffer;
}

void mem_release(void* buffer) {
  using namespace uefi;
  if (buffer == nullptr) return;
  for (void*& block : blocks) {
    if (block == buffer) {
      env.boot->FreePool(buffer);
      block = nullptr;
      return;
    }
  }
}

// The compiler may call these for copies and initialisations; nothing else provides them here.
// Loop-to-call rewriting is switched off inside them, or they would call themselves.
#define ZYT_NO_LIBCALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

extern "C" {

ZYT_NO_LIBCALLS void* memcpy(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  while (count-- > 0)
    *d++ = *s++;
  return to;
}

ZYT_NO_LIBCALLS void* memmove(void* to, const void* from, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (d < s) {
    while (count-- > 0)
      *d++ = *s++;
  } else {
    while (count-- > 0)
      d[count] = s[count];
  }
  return to;
}

ZYT_NO_LIBCALLS void* memset(void* to, int value, size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  while (count-- > 0)
    *d++ = static_cast<unsigned char>(value);
  return to;
}

ZYT_NO_LIBCALLS int memcmp(const void* a, const void* b, size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

}  // extern "C"
