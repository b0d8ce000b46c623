// The EC bridge's protocol. A test build of the UEFI programs hands its accesses to the EC
// mailbox ports to a host process that runs the virtual notebook's EC models; every other port
// stays the real machine's. The two share one page of memory: under QEMU an ivshmem-plain
// device whose memory is a file the host process maps too.
//
// The page holds a ring of requests that the guest posts and the host carries out in order:
//
//   offset 0x000  magic     host: BRIDGE_MAGIC while it serves, 0 when it has stopped
//   offset 0x040  posted    guest: requests posted so far (counts on past 2^32)
//   offset 0x080  done      host: requests carried out so far
//   offset 0x084  answer    host: the byte of the last read carried out
//   offset 0x100  ring      request n at (n % BRIDGE_RING_SIZE) * 2: its kind | port index,
//                           then the byte written (writes only)
//
// A write is posted and the guest goes on; a read is posted and the guest waits until `done`
// reaches it, then takes `answer`. Each program greets the host first (BRIDGE_HELLO, answered
// with BRIDGE_HELLO_ANSWER); a host that does not answer is taken as no EC at all. The guest and
// the host write different cache lines, and each writes its counter after what it stands for.
// `posted` never goes back and is never more than BRIDGE_RING_SIZE ahead of `done`: a host that
// finds otherwise carries out nothing more and stops serving.
#pragma once

#include <stdint.h>

namespace bridge {

// The ports carried, by index: the main EC's data and command ports, then the second EC's.
constexpr uint16_t BRIDGE_PORTS[] = {0x62, 0x66, 0x68, 0x6C};
constexpr int BRIDGE_PORT_COUNT = 4;

constexpr uint8_t BRIDGE_HELLO = 0xB5;         // "is the host there?", once per program
constexpr uint8_t BRIDGE_HELLO_ANSWER = 0x5A;  // "it is, and speaks this protocol"
constexpr uint8_t BRIDGE_READ = 0x10;          // | index: read the port, answer its byte
constexpr uint8_t BRIDGE_WRITE = 0x20;         // | index: write the request's byte to the port
constexpr uint8_t BRIDGE_KIND_MASK = 0xF0;
constexpr uint8_t BRIDGE_INDEX_MASK = 0x0F;

constexpr uint32_t BRIDGE_MAGIC = 0x42545A45;  // "EZTB" in memory order
constexpr uint32_t BRIDGE_MAGIC_OFFSET = 0x000;
constexpr uint32_t BRIDGE_POSTED_OFFSET = 0x040;
constexpr uint32_t BRIDGE_DONE_OFFSET = 0x080;
constexpr uint32_t BRIDGE_ANSWER_OFFSET = 0x084;
constexpr uint32_t BRIDGE_RING_OFFSET = 0x100;
constexpr uint32_t BRIDGE_RING_SIZE = 1024;    // requests; a power of two
constexpr uint32_t BRIDGE_MEMORY_SIZE = 4096;  // the shared page (ivshmem wants a power of two)
static_assert(BRIDGE_RING_OFFSET + BRIDGE_RING_SIZE * 2 <= BRIDGE_MEMORY_SIZE);

// The shared memory's PCI identity under QEMU (ivshmem-plain), and the BAR that maps it.
constexpr uint16_t BRIDGE_PCI_VENDOR = 0x1AF4;
constexpr uint16_t BRIDGE_PCI_DEVICE = 0x1110;
constexpr uint8_t BRIDGE_PCI_BAR = 0x18;  // BAR2, 64-bit memory

// The index of a carried port, or -1 for any other port.
constexpr int bridge_port_index(uint16_t port) {
  for (int index = 0; index < BRIDGE_PORT_COUNT; ++index) {
    if (BRIDGE_PORTS[index] == port) return index;
  }
  return -1;
}

}  // namespace bridge
