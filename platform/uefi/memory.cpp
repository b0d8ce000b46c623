// Conventional memory on UEFI firmware: the firmware's pool, with a record of the blocks the
// program holds.
#include "platform/memory.h"

#include "platform/uefi/uefi_env.h"

namespace uefi {
namespace {

// Allocations the program has not given back; freed at the end so that the shell gets its
// memory back after a run that keeps its buffers to the end.
constexpr size_t MAX_BLOCKS = 64;
void* blocks[MAX_BLOCKS];

}  // namespace

void memory_finish() {
  for (void*& block : blocks) {
    if (block != nullptr) env.boot->FreePool(block);
    block = nullptr;
  }
}

}  // namespace uefi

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
