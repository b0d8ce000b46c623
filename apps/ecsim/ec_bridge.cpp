#include "apps/ecsim/ec_bridge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "apps/ecsim/mapping_guard.h"
#include "bridge/ec_bridge_protocol.h"

namespace ecsim {

BridgeSession::BridgeSession(sim::Machine& machine, std::function<uint64_t()> now_us)
    : machine_(machine), now_us_(std::move(now_us)) {
  // Real time only: an access costs no virtual time of its own.
  machine_.set_port_access_us(0);
}

void BridgeSession::catch_up() {
  const uint64_t now = now_us_();
  sim::VirtualClock& clock = machine_.clock();
  if (now > clock.now_us()) clock.advance_us(now - clock.now_us());
}

std::optional<uint8_t> BridgeSession::carry_out(uint8_t request, uint8_t value) {
  if (request == bridge::BRIDGE_HELLO) {
    ++counts_.greetings;
    return bridge::BRIDGE_HELLO_ANSWER;
  }
  const uint8_t kind = request & bridge::BRIDGE_KIND_MASK;
  const int index = request & bridge::BRIDGE_INDEX_MASK;
  if ((kind != bridge::BRIDGE_READ && kind != bridge::BRIDGE_WRITE) ||
      index >= bridge::BRIDGE_PORT_COUNT) {
    ++counts_.stray_requests;
    return std::nullopt;
  }
  catch_up();
  const uint64_t now = machine_.clock().now_us();
  if (counts_.reads + counts_.writes == 0) counts_.first_access_us = now;
  counts_.last_access_us = now;
  const uint16_t port = bridge::BRIDGE_PORTS[index];
  if (kind == bridge::BRIDGE_WRITE) {
    machine_.out(port, sim::Width::W8, value);
    ++counts_.writes;
    return std::nullopt;
  }
  ++counts_.reads;
  return static_cast<uint8_t>(machine_.in(port, sim::Width::W8));
}

namespace {

// Whether a page of the right size holds nothing but what a bridge writes: the fields and the
// ring, zeros everywhere else, and no magic but the bridge's.
bool looks_like_bridge_page(const uint8_t* page) {
  uint32_t magic;
  std::memcpy(&magic, page + bridge::BRIDGE_MAGIC_OFFSET, sizeof magic);
  if (magic != 0 && magic != bridge::BRIDGE_MAGIC) return false;
  const auto zero = [page](uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
      if (page[i] != 0) return false;
    }
    return true;
  };
  constexpr uint32_t ring_end = bridge::BRIDGE_RING_OFFSET + bridge::BRIDGE_RING_SIZE * 2;
  return zero(bridge::BRIDGE_MAGIC_OFFSET + 4, bridge::BRIDGE_POSTED_OFFSET) &&
         zero(bridge::BRIDGE_POSTED_OFFSET + 4, bridge::BRIDGE_DONE_OFFSET) &&
         zero(bridge::BRIDGE_ANSWER_OFFSET + 1, bridge::BRIDGE_RING_OFFSET) &&
         zero(ring_end, bridge::BRIDGE_MEMORY_SIZE);
}

std::atomic_ref<uint32_t> word(uint8_t* page, uint32_t offset) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(page + offset));
}

}  // namespace

BridgeMemory::~BridgeMemory() {
  if (page_ != nullptr) ::munmap(page_, bridge::BRIDGE_MEMORY_SIZE);
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> BridgeMemory::open(const std::string& path) {
  const std::string name = "--shared-memory '" + path + "': ";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return name + std::strerror(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return name + "not a regular file";
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    ::close(fd);
    // Whoever holds the lock is not known: most likely, but not surely, another bridge.
    if (reason == EWOULDBLOCK) {
      return name + "locked by another process, perhaps another ecsim ec-bridge";
    }
    return name + std::strerror(reason);
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size != 0 && size != bridge::BRIDGE_MEMORY_SIZE) {
    ::close(fd);
    return name + "holds " + std::to_string(size) +
           " bytes: not the bridge's shared memory (a new or empty file, or one of " +
           std::to_string(bridge::BRIDGE_MEMORY_SIZE) + " bytes)";
  }
  if (size == 0 && ::ftruncate(fd, bridge::BRIDGE_MEMORY_SIZE) != 0) {
    const int reason = errno;
    ::close(fd);
    return name + std::strerror(reason);
  }
  void* mapped =
      ::mmap(nullptr, bridge::BRIDGE_MEMORY_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    const int reason = errno;
    ::close(fd);
    return name + std::strerror(reason);
  }
  if (!looks_like_bridge_page(static_cast<uint8_t*>(mapped))) {
    ::munmap(mapped, bridge::BRIDGE_MEMORY_SIZE);
    ::close(fd);
    return name + "holds other data: not the bridge's shared memory (left as it is)";
  }
  page_ = static_cast<uint8_t*>(mapped);
  fd_ = fd;
  return std::nullopt;
}

uint32_t BridgeMemory::posted() const {
  return word(page_, bridge::BRIDGE_POSTED_OFFSET).load(std::memory_order_acquire);
}
uint32_t BridgeMemory::done() const {
  return word(page_, bridge::BRIDGE_DONE_OFFSET).load(std::memory_order_relaxed);
}
void BridgeMemory::set_done(uint32_t done) {
  word(page_, bridge::BRIDGE_DONE_OFFSET).store(done, std::memory_order_release);
}
void BridgeMemory::set_answer(uint8_t answer) {
  std::atomic_ref<uint8_t>(page_[bridge::BRIDGE_ANSWER_OFFSET])
      .store(answer, std::memory_order_relaxed);
}
void BridgeMemory::set_magic(uint32_t magic) {
  word(page_, bridge::BRIDGE_MAGIC_OFFSET).store(magic, std::memory_order_release);
}
uint8_t BridgeMemory::ring_byte(uint32_t request, int which) const {
  return page_[bridge::BRIDGE_RING_OFFSET + (request % bridge::BRIDGE_RING_SIZE) * 2 +
               static_cast<uint32_t>(which)];
}

int64_t BridgeMemory::file_size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return -1;
  return info.st_size;
}

BridgeClock host_clock() {
  using std::chrono::microseconds;
  return {.now =
              []() {
                return std::chrono::duration_cast<microseconds>(
                    std::chrono::steady_clock::now().time_since_epoch());
              },
          .nap =
              [](microseconds span) {
                const timespec time{.tv_sec = span.count() / 1'000'000,
                                    .tv_nsec = span.count() % 1'000'000 * 1000};
                ::nanosleep(&time, nullptr);
              }};
}

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// How long to nap after `quiet` without a request. A guest at work posts a request every few
// microseconds and waits on its reads, so for the first 5 ms the bridge spins. Then it naps an
// eighth of the quiet so far, at most 10 ms: a guest that paused (a Stall between two steps of
// a flash) is answered at most an eighth of its pause later, never over 10 ms: far within the 2 s
// after which it takes the EC as gone; an idle bridge wakes a hundred times a second.
microseconds idle_nap(microseconds quiet) {
  constexpr microseconds SPIN = milliseconds(5);
  constexpr microseconds LONGEST_NAP = milliseconds(10);
  if (quiet < SPIN) return microseconds(0);
  return std::min(quiet / 8, LONGEST_NAP);
}

// The serving loop. An access to the page may fault and leave it by a jump (run_guarded): its
// locals need no destructors.
BridgeEnd serve_ring(BridgeSession& session, BridgeMemory& memory,
                     const volatile std::sig_atomic_t& stop, const BridgeClock& clock) {
  constexpr uint32_t SPINS_PER_LOOK = 1024;  // while spinning, pauses between looks at the time
  constexpr microseconds CATCH_UP_EVERY = milliseconds(100);

  // Requests left by a program whose bridge went away are not carried out.
  uint32_t done = memory.posted();
  memory.set_done(done);
  memory.set_magic(bridge::BRIDGE_MAGIC);
  BridgeEnd end;
  microseconds last_request = clock.now();
  microseconds last_catch_up = last_request;
  uint32_t spins = 0;
  bool napping = false;
  while (!stop) {
    const uint32_t posted = memory.posted();
    if (posted != done) {
      // A guest posts only while fewer than a ring's worth of requests wait, and its counter
      // only grows: one that went back or ran further ahead was written by someone else (a
      // second QEMU on the same file, a script) or by a broken guest. The ring then holds old
      // requests or another's, and carrying them out would replay them on the EC (an erase).
      // Taking the new counter as the start instead would let a guest waiting for a read take
      // the answer of an earlier one, or lose its writes unseen, and the protocol has no way
      // to tell it but the magic: so the bridge stops serving, which every guest takes as no
      // EC, and the flashes keep what was carried out before.
      if (posted - done > bridge::BRIDGE_RING_SIZE) {
        end = {.why = BridgeEnd::Why::RingMadeNoSense, .posted = posted, .done = done};
        break;
      }
      while (done != posted && !stop) {
        const auto answer = session.carry_out(memory.ring_byte(done, 0), memory.ring_byte(done, 1));
        if (answer) memory.set_answer(*answer);
        memory.set_done(++done);
      }
      spins = 0;
      napping = false;
      last_request = clock.now();
      continue;
    }
    if (!napping && ++spins % SPINS_PER_LOOK != 0) {
      __builtin_ia32_pause();
      continue;
    }
    const microseconds now = clock.now();
    if (now - last_catch_up >= CATCH_UP_EVERY) {
      session.catch_up();  // events due meanwhile (a power command's delay) happen on time
      last_catch_up = now;
      // Cut short to a size within the page, the file faults nowhere: its end is looked for.
      const int64_t size = memory.file_size();
      if (size >= 0 && size < int64_t{bridge::BRIDGE_MEMORY_SIZE}) {
        end = {.why = BridgeEnd::Why::MemoryCutShort};
        break;
      }
    }
    const microseconds nap = idle_nap(now - last_request);
    napping = nap.count() > 0;
    if (napping) clock.nap(nap);
  }
  memory.set_magic(0);
  return end;
}

}  // namespace

BridgeEnd serve_bridge(BridgeSession& session, BridgeMemory& memory,
                       const volatile std::sig_atomic_t& stop, const BridgeClock& clock) {
  BridgeEnd end;
  auto serve = [&]() { end = serve_ring(session, memory, stop, clock); };
  if (!run_guarded(memory.page(), bridge::BRIDGE_MEMORY_SIZE, serve)) {
    end = {.why = BridgeEnd::Why::MemoryCutShort};
  }
  return end;
}

std::string describe_counts(const BridgeCounts& counts) {
  const uint64_t accesses = counts.reads + counts.writes;
  const uint64_t span_us = counts.last_access_us - counts.first_access_us;
  char text[160];
  std::snprintf(text, sizeof text, "%llu reads, %llu writes in %.1f s",
                static_cast<unsigned long long>(counts.reads),
                static_cast<unsigned long long>(counts.writes), static_cast<double>(span_us) / 1e6);
  std::string result = text;
  if (accesses > 0) {
    std::snprintf(text, sizeof text, ": %.2f us per access",
                  static_cast<double>(span_us) / static_cast<double>(accesses));
    result += text;
  }
  if (counts.stray_requests > 0) {
    result += "; " + std::to_string(counts.stray_requests) + " stray request" +
              (counts.stray_requests == 1 ? "" : "s") + " passed over";
  }
  return result;
}

}  // namespace ecsim
