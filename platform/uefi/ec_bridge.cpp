// The EC bridge build of the programs (a test build, never shipped): the accesses to the EC
// mailbox ports go to a host process that runs the virtual notebook's EC models, through a page
// of memory both share (QEMU's ivshmem-plain device), in the order the program makes them; every
// other port is the machine's own. See bridge/ec_bridge_protocol.h for the page.
//
// The programs are linked with --wrap for port_in8 and port_out8: their calls come here, and
// the shipped port functions are reached as real_port_in8 / real_port_out8. The core and the
// rest of the backend are the same objects as in the shipped programs.
//
// Without the device, or with a host that does not answer (none started, or one that went
// away), there is no EC at all: the ports float, reads give 0xFF and writes go nowhere, as on a
// machine without the chip, and the program reports what it would report there.
#include "bridge/ec_bridge_protocol.h"
#include "platform/ports.h"
#include "platform/time.h"
#include "platform/uefi/uefi_env.h"

uint8_t real_port_in8(uint16_t port) asm("__real__Z8port_in8t");
void real_port_out8(uint16_t port, uint8_t value) asm("__real__Z9port_out8th");
uint8_t bridged_port_in8(uint16_t port) asm("__wrap__Z8port_in8t");
void bridged_port_out8(uint16_t port, uint8_t value) asm("__wrap__Z9port_out8th");

namespace {

// PCI configuration mechanism 1, to find the shared memory's device on bus 0.
constexpr uint16_t PCI_ADDRESS_PORT = 0xCF8;
constexpr uint16_t PCI_DATA_PORT = 0xCFC;
constexpr uint32_t PCI_ENABLE = 0x80000000;
constexpr uint8_t PCI_ID = 0x00;       // vendor (low half), device (high half)
constexpr uint8_t PCI_COMMAND = 0x04;  // low half of the register
constexpr uint32_t PCI_COMMAND_MEMORY = 0x0002;
constexpr uint32_t PCI_BAR_MEMORY_MASK = ~uint32_t{0xF};
constexpr int PCI_DEVICES_ON_BUS = 32;

// How long the host may take to answer before it is taken as gone. The clock ticks in seconds,
// so the wait is between 2 and 3 s; the poll bound stops it should the clock stand still.
constexpr int32_t ANSWER_WAIT_S = 2;
constexpr uint32_t ANSWER_POLL_LIMIT = 500'000'000;

enum class Link : uint8_t { Unknown, Up, Down };
Link link = Link::Unknown;
volatile uint8_t* shared = nullptr;  // the page
uint32_t posted = 0;                 // requests this program has posted

uint32_t pci_read(int device, uint8_t offset) {
  const uint32_t address = PCI_ENABLE | static_cast<uint32_t>(device) << 11 | offset;
  asm volatile("outl %0, %1" : : "a"(address), "Nd"(PCI_ADDRESS_PORT));
  uint32_t value;
  asm volatile("inl %1, %0" : "=a"(value) : "Nd"(PCI_DATA_PORT));
  return value;
}

void pci_write(int device, uint8_t offset, uint32_t value) {
  const uint32_t address = PCI_ENABLE | static_cast<uint32_t>(device) << 11 | offset;
  asm volatile("outl %0, %1" : : "a"(address), "Nd"(PCI_ADDRESS_PORT));
  asm volatile("outl %0, %1" : : "a"(value), "Nd"(PCI_DATA_PORT));
}

// The shared page as the firmware mapped the device's BAR (identity-mapped), or null.
volatile uint8_t* find_shared_page() {
  constexpr uint32_t wanted = uint32_t{bridge::BRIDGE_PCI_DEVICE} << 16 | bridge::BRIDGE_PCI_VENDOR;
  for (int device = 0; device < PCI_DEVICES_ON_BUS; ++device) {
    if (pci_read(device, PCI_ID) != wanted) continue;
    const uint64_t low = pci_read(device, bridge::BRIDGE_PCI_BAR) & PCI_BAR_MEMORY_MASK;
    const uint64_t high = pci_read(device, bridge::BRIDGE_PCI_BAR + 4);
    const uint64_t address = high << 32 | low;
    if (address == 0) return nullptr;  // not given an address by the firmware
    const uint32_t command = pci_read(device, PCI_COMMAND);
    if ((command & PCI_COMMAND_MEMORY) == 0) {
      pci_write(device, PCI_COMMAND, (command & 0xFFFF) | PCI_COMMAND_MEMORY);
    }
    return reinterpret_cast<volatile uint8_t*>(address);
  }
  return nullptr;
}

volatile uint32_t& word_at(uint32_t offset) {
  return *reinterpret_cast<volatile uint32_t*>(shared + offset);
}

void compiler_fence() {
  asm volatile("" ::: "memory");
}

// Waits until the host has carried out every request posted; false when it did not in time or
// has stopped serving.
bool wait_done() {
  const int32_t start = clock_seconds();
  for (uint32_t polls = 0; polls < ANSWER_POLL_LIMIT; ++polls) {
    if (word_at(bridge::BRIDGE_DONE_OFFSET) == posted) {
      compiler_fence();
      return true;
    }
    if ((polls & 0xFFF) == 0) {
      if (word_at(bridge::BRIDGE_MAGIC_OFFSET) != bridge::BRIDGE_MAGIC) break;
      if (clock_seconds() - start > ANSWER_WAIT_S) break;
    }
    asm volatile("pause");
  }
  return false;
}

// Posts one request; waits first while the ring is full.
bool post(uint8_t request, uint8_t value) {
  if (posted - word_at(bridge::BRIDGE_DONE_OFFSET) >= bridge::BRIDGE_RING_SIZE && !wait_done()) {
    return false;
  }
  volatile uint8_t* slot =
      shared + bridge::BRIDGE_RING_OFFSET + (posted % bridge::BRIDGE_RING_SIZE) * 2;
  slot[0] = request;
  slot[1] = value;
  compiler_fence();
  word_at(bridge::BRIDGE_POSTED_OFFSET) = ++posted;
  return true;
}

// Once per program: the host must be there and answer the greeting.
bool link_up() {
  if (link != Link::Unknown) return link == Link::Up;
  link = Link::Down;
  shared = find_shared_page();
  if (shared == nullptr || word_at(bridge::BRIDGE_MAGIC_OFFSET) != bridge::BRIDGE_MAGIC) {
    return false;
  }
  posted = word_at(bridge::BRIDGE_POSTED_OFFSET);
  if (!post(bridge::BRIDGE_HELLO, 0) || !wait_done()) return false;
  if (shared[bridge::BRIDGE_ANSWER_OFFSET] != bridge::BRIDGE_HELLO_ANSWER) return false;
  link = Link::Up;
  return true;
}

}  // namespace

uint8_t bridged_port_in8(uint16_t port) {
  const int index = bridge::bridge_port_index(port);
  if (index < 0) return real_port_in8(port);
  uefi::claim_hardware();
  if (!link_up()) return 0xFF;
  if (post(static_cast<uint8_t>(bridge::BRIDGE_READ | index), 0) && wait_done()) {
    return shared[bridge::BRIDGE_ANSWER_OFFSET];
  }
  link = Link::Down;  // the host went away: no EC from now on
  return 0xFF;
}

void bridged_port_out8(uint16_t port, uint8_t value) {
  const int index = bridge::bridge_port_index(port);
  if (index < 0) {
    real_port_out8(port, value);
    return;
  }
  uefi::claim_hardware();
  if (!link_up()) return;
  if (!post(static_cast<uint8_t>(bridge::BRIDGE_WRITE | index), value)) link = Link::Down;
}
