// ecsim's side of the EC bridge: the requests carried out on the EC models as the same accesses
// made directly would be, the models' clock kept at the real time it is given, the shared page
// taken only when it is the bridge's, and the ring served in order through the mapped memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "apps/ecsim/ec_bridge.h"
#include "bridge/ec_bridge_protocol.h"
#include "sim/machine.h"
#include "sim/power.h"
#include "tests/ecsim/scratch_dir.h"

namespace {

using bridge::BRIDGE_READ;
using bridge::BRIDGE_WRITE;
using ecsim::BridgeSession;

// Port indices as the protocol numbers them.
constexpr uint8_t EC1_DATA = 0;
constexpr uint8_t EC1_COMMAND = 1;
constexpr uint8_t EC2_DATA = 2;
constexpr uint8_t EC2_COMMAND = 3;
constexpr uint16_t PORT_OF[] = {0x62, 0x66, 0x68, 0x6C};  // what the indices must reach

constexpr uint8_t GET_PROJECT = 0x92;
constexpr uint8_t SHUTDOWN = 0x95;

// One machine asked through the bridge, one directly, the same accesses at the same times.
class SideBySide {
 public:
  SideBySide() : session_(bridged_, [this]() { return now_; }) {
    for (sim::Machine* machine : {&bridged_, &direct_})
      machine->ec2().set_project("EC2PRJ");
  }

  // Both answers of a read; they must be the same.
  uint8_t read(uint8_t index) {
    step();
    const auto answer = session_.carry_out(BRIDGE_READ | index, 0);
    const auto expected = static_cast<uint8_t>(direct_.in(PORT_OF[index], sim::Width::W8));
    EXPECT_EQ(answer, expected) << "port index " << int{index} << " at " << now_ << " us";
    return expected;
  }
  void write(uint8_t index, uint8_t value) {
    step();
    EXPECT_FALSE(session_.carry_out(BRIDGE_WRITE | index, value));
    direct_.out(PORT_OF[index], sim::Width::W8, value);
  }
  const ecsim::BridgeCounts& counts() const { return session_.counts(); }

 private:
  void step() {
    now_ += 10;
    direct_.clock().advance_us(now_ - direct_.clock().now_us());
  }

  sim::Machine bridged_;
  sim::Machine direct_;
  uint64_t now_ = 0;
  BridgeSession session_;
};

TEST(BridgeSessionTest, AnswersAsTheSamePortAccessesMadeDirectly) {
  constexpr uint8_t OBF = 0x01;
  for (const auto& [data, command, project] :
       {std::tuple{EC1_DATA, EC1_COMMAND, "ZY1400"}, std::tuple{EC2_DATA, EC2_COMMAND, "EC2PRJ"}}) {
    SCOPED_TRACE(project);
    SideBySide machines;
    machines.write(command, GET_PROJECT);
    std::string answer;
    uint64_t accesses = 1;
    for (int poll = 0; poll < 200 && answer.size() < 6; ++poll, ++accesses) {
      if ((machines.read(command) & OBF) == 0) continue;
      answer += static_cast<char>(machines.read(data));
      ++accesses;
    }
    EXPECT_EQ(answer, project);
    EXPECT_EQ(machines.counts().reads + machines.counts().writes, accesses);
  }
}

TEST(BridgeSessionTest, GreetsAndPassesOverRequestsOfNoKind) {
  sim::Machine machine;
  machine.bus().set_recording(true);
  BridgeSession session(machine, []() { return uint64_t{0}; });
  EXPECT_EQ(session.carry_out(bridge::BRIDGE_HELLO, 0), bridge::BRIDGE_HELLO_ANSWER);
  for (const uint8_t stray : {uint8_t{0x00}, uint8_t{0x14}, uint8_t{0x24}, uint8_t{0x30},
                              uint8_t{0xFF}, uint8_t{BRIDGE_READ | 0x0F}}) {
    EXPECT_FALSE(session.carry_out(stray, 0x95)) << int{stray};
  }
  EXPECT_TRUE(machine.bus().record().empty()) << "a stray request reached a port";
  EXPECT_EQ(session.counts().greetings, 1u);
  EXPECT_EQ(session.counts().stray_requests, 6u);
  EXPECT_EQ(session.counts().reads + session.counts().writes, 0u);
}

TEST(BridgeSessionTest, EachIndexReachesItsPort) {
  sim::Machine machine;
  machine.bus().set_recording(true);
  BridgeSession session(machine, []() { return uint64_t{0}; });
  for (uint8_t index = 0; index < 4; ++index) {
    session.carry_out(BRIDGE_READ | index, 0);
    session.carry_out(BRIDGE_WRITE | index, 0x00);
  }
  const auto& record = machine.bus().record();
  ASSERT_EQ(record.size(), 8u);
  for (size_t i = 0; i < record.size(); ++i) {
    EXPECT_EQ(record[i].port, PORT_OF[i / 2]) << i;
    EXPECT_EQ(record[i].direction, i % 2 == 0 ? sim::Direction::In : sim::Direction::Out) << i;
  }
}

TEST(BridgeSessionTest, TheModelsKeepTheRealTimeTheyAreGiven) {
  sim::Machine machine;  // a power command acts after 3000 ms
  uint64_t now = 0;
  BridgeSession session(machine, [&now]() { return now; });
  session.carry_out(BRIDGE_WRITE | EC1_COMMAND, SHUTDOWN);
  now = 2'999'000;
  session.carry_out(BRIDGE_READ | EC1_COMMAND, 0);
  EXPECT_EQ(machine.clock().now_us(), 2'999'000u) << "an access cost virtual time of its own";
  EXPECT_EQ(machine.power().state(), sim::PowerState::ShutdownPending);
  now = 3'000'500;
  session.catch_up();  // with no access: the time between accesses passes too
  EXPECT_EQ(machine.power().state(), sim::PowerState::Off);
  now = 1'000;  // a clock reading from before never takes the models back
  session.catch_up();
  EXPECT_EQ(machine.clock().now_us(), 3'000'500u);
}

class BridgeMemoryTest : public ::testing::Test {
 protected:
  ecsim_test::ScratchDir dir_;
  std::string path_ = dir_ / "bridge.mem";
};

TEST_F(BridgeMemoryTest, TakesANewOrEmptyFileAsThePage) {
  for (const bool exists : {false, true}) {
    if (exists) ecsim_test::write_text(path_, "");
    ecsim::BridgeMemory memory;
    EXPECT_FALSE(memory.open(path_));
    EXPECT_EQ(std::filesystem::file_size(path_), bridge::BRIDGE_MEMORY_SIZE);
    std::filesystem::remove(path_);
  }
}

// One bridge at a time: the file stays locked while one serves it. Who else holds the lock is
// not known, so the refusal says only that it is locked.
TEST_F(BridgeMemoryTest, IsServedByOneBridgeAtATime) {
  const std::string says =
      "--shared-memory '" + path_ + "': locked by another process, perhaps another ecsim ec-bridge";
  for (const bool by_a_bridge : {true, false}) {
    SCOPED_TRACE(by_a_bridge ? "locked by a bridge" : "locked by another holder");
    {
      ecsim::BridgeMemory first;
      const int other_holder = by_a_bridge ? -1 : ::open(path_.c_str(), O_RDWR | O_CREAT, 0600);
      if (by_a_bridge) {
        ASSERT_FALSE(first.open(path_));
      } else {
        ASSERT_EQ(::flock(other_holder, LOCK_EX), 0);
      }
      ecsim::BridgeMemory second;
      EXPECT_EQ(second.open(path_), says);
      if (other_holder >= 0) ::close(other_holder);
    }
    ecsim::BridgeMemory after;
    EXPECT_FALSE(after.open(path_)) << "the holder's end did not free the file";
  }
}

TEST_F(BridgeMemoryTest, LeavesAnyOtherFileAsItIs) {
  const std::string page_with_text =
      std::string(16, '\0') + "user data" + std::string(bridge::BRIDGE_MEMORY_SIZE - 25, '\0');
  struct Case {
    const char* name;
    std::string contents;
    const char* says;
  };
  for (const Case& c :
       {Case{"short", "ten bytes!", "holds 10 bytes: not the bridge's"},
        Case{"page of text", page_with_text, "holds other data"},
        Case{"other magic", "ABCD" + std::string(4092, '\0'), "holds other data"}}) {
    SCOPED_TRACE(c.name);
    ecsim_test::write_text(path_, c.contents);
    ecsim::BridgeMemory memory;
    const auto error = memory.open(path_);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(c.says), std::string::npos) << *error;
    EXPECT_NE(error->find("--shared-memory '" + path_ + "'"), std::string::npos) << *error;
    EXPECT_EQ(ecsim_test::read_text(path_), c.contents);
  }
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  ecsim::BridgeMemory memory;
  EXPECT_TRUE(memory.open(path_)) << "a folder was taken";
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(memory.open(dir_ / "fifo")) << "a FIFO was taken";
}

// The guest's side of the page, as the UEFI programs' bridge build writes it.
class Guest {
 public:
  explicit Guest(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR);
    page_ = static_cast<uint8_t*>(
        ::mmap(nullptr, bridge::BRIDGE_MEMORY_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
  }
  ~Guest() { ::munmap(page_, bridge::BRIDGE_MEMORY_SIZE); }

  std::atomic_ref<uint32_t> word(uint32_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(page_ + offset));
  }
  // What another writer of the page, or a broken guest, may do.
  void set_posted(uint32_t posted) { word(bridge::BRIDGE_POSTED_OFFSET).store(posted); }
  // Waits first while the ring is full, as the guest does.
  void post(uint8_t request, uint8_t value) {
    const uint32_t n = word(bridge::BRIDGE_POSTED_OFFSET).load();
    while (n - word(bridge::BRIDGE_DONE_OFFSET).load(std::memory_order_acquire) >=
           bridge::BRIDGE_RING_SIZE) {
      std::this_thread::yield();
    }
    page_[bridge::BRIDGE_RING_OFFSET + (n % bridge::BRIDGE_RING_SIZE) * 2] = request;
    page_[bridge::BRIDGE_RING_OFFSET + (n % bridge::BRIDGE_RING_SIZE) * 2 + 1] = value;
    word(bridge::BRIDGE_POSTED_OFFSET).store(n + 1, std::memory_order_release);
  }
  // Waits for every request posted to be carried out; the answer of the last.
  uint8_t wait() {
    while (word(bridge::BRIDGE_DONE_OFFSET).load(std::memory_order_acquire) !=
           word(bridge::BRIDGE_POSTED_OFFSET).load()) {
      std::this_thread::yield();
    }
    return std::atomic_ref<uint8_t>(page_[bridge::BRIDGE_ANSWER_OFFSET]).load();
  }

 private:
  uint8_t* page_;
};

TEST_F(BridgeMemoryTest, ServesTheRingInOrderAndSkipsWhatWasPostedBeforeIt) {
  ecsim::BridgeMemory memory;
  ASSERT_FALSE(memory.open(path_));
  Guest guest(path_);
  // Left by a program whose bridge went away: never carried out.
  guest.post(BRIDGE_WRITE | EC1_COMMAND, SHUTDOWN);

  sim::Machine machine;
  machine.bus().set_recording(true);
  BridgeSession session(machine, []() { return uint64_t{0}; });
  volatile std::sig_atomic_t stop = 0;
  std::thread server([&]() { ecsim::serve_bridge(session, memory, stop); });
  while (guest.word(bridge::BRIDGE_MAGIC_OFFSET).load() != bridge::BRIDGE_MAGIC)
    std::this_thread::yield();

  guest.post(bridge::BRIDGE_HELLO, 0);
  EXPECT_EQ(guest.wait(), bridge::BRIDGE_HELLO_ANSWER);
  // More writes than the ring holds, then a read that must come after all of them.
  const uint32_t writes = bridge::BRIDGE_RING_SIZE * 3;
  for (uint32_t i = 0; i < writes; ++i)
    guest.post(BRIDGE_WRITE | EC2_DATA, static_cast<uint8_t>(i));
  guest.post(BRIDGE_READ | EC1_COMMAND, 0);
  const uint8_t status = guest.wait();
  stop = 1;
  server.join();

  EXPECT_EQ(guest.word(bridge::BRIDGE_MAGIC_OFFSET).load(), 0u) << "the page still says serving";
  EXPECT_EQ(machine.power().state(), sim::PowerState::On) << "a stale request was carried out";
  const auto& record = machine.bus().record();
  ASSERT_EQ(record.size(), writes + 1);
  for (uint32_t i = 0; i < writes; ++i) {
    ASSERT_EQ(record[i].port, 0x68) << i;
    ASSERT_EQ(record[i].value, i & 0xFF) << i;
  }
  EXPECT_EQ(record.back().port, 0x66);
  EXPECT_EQ(record.back().value, status);
}

// A bridge serving the page on a thread of its own, as ecsim runs it.
class Serving {
 public:
  Serving(BridgeSession& session, ecsim::BridgeMemory& memory, Guest& guest)
      : end_(std::async(std::launch::async,
                        [&]() { return ecsim::serve_bridge(session, memory, stop_); })) {
    while (guest.word(bridge::BRIDGE_MAGIC_OFFSET).load() != bridge::BRIDGE_MAGIC)
      std::this_thread::yield();
  }
  // Whether the bridge stopped by itself within a generous bound; it is told to stop if not.
  bool ends_by_itself() {
    if (end_.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return true;
    stop_ = 1;
    return false;
  }
  ecsim::BridgeEnd end() { return end_.get(); }

 private:
  volatile std::sig_atomic_t stop_ = 0;
  std::future<ecsim::BridgeEnd> end_;
};

TEST_F(BridgeMemoryTest, CarriesOutNothingOfARingWhoseCounterMakesNoSense) {
  constexpr uint32_t SERVED = 3;
  struct Case {
    const char* name;
    uint32_t posted;  // what the guest's counter says after SERVED requests were carried out
  };
  for (const Case& c : {Case{"set back to 0", 0}, Case{"set back by one", SERVED - 1},
                        Case{"past the ring", SERVED + bridge::BRIDGE_RING_SIZE + 1}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    ecsim::BridgeMemory memory;
    ASSERT_FALSE(memory.open(path_));
    Guest guest(path_);
    sim::Machine machine;
    machine.bus().set_recording(true);
    BridgeSession session(machine, []() { return uint64_t{0}; });
    Serving serving(session, memory, guest);
    for (uint32_t i = 0; i < SERVED; ++i)
      guest.post(BRIDGE_WRITE | EC2_DATA, 0xA0);
    guest.wait();
    guest.set_posted(c.posted);

    EXPECT_TRUE(serving.ends_by_itself()) << "the bridge went on serving";
    const ecsim::BridgeEnd end = serving.end();
    EXPECT_EQ(end.why, ecsim::BridgeEnd::Why::RingMadeNoSense);
    EXPECT_EQ(end.posted, c.posted);
    EXPECT_EQ(end.done, SERVED);
    EXPECT_EQ(machine.bus().record().size(), SERVED) << "requests of the ring were carried out";
    EXPECT_EQ(guest.word(bridge::BRIDGE_MAGIC_OFFSET).load(), 0u) << "the page still says serving";
  }
}

TEST_F(BridgeMemoryTest, StopsWhenItsFileIsCutShortAndKeepsWhatWasCarriedOut) {
  // To nothing, the page faults at the next access; within the page, it faults nowhere.
  for (const int64_t size : {int64_t{0}, int64_t{100}}) {
    SCOPED_TRACE(size);
    std::filesystem::remove(path_);
    ecsim::BridgeMemory memory;
    ASSERT_FALSE(memory.open(path_));
    sim::Machine machine;
    BridgeSession session(machine, []() { return uint64_t{0}; });
    {
      Guest guest(path_);  // gone before the cut: its own accesses would fault
      Serving serving(session, memory, guest);
      guest.post(BRIDGE_WRITE | EC1_COMMAND, SHUTDOWN);
      guest.wait();
      ASSERT_EQ(::truncate(path_.c_str(), size), 0);

      EXPECT_TRUE(serving.ends_by_itself()) << "the bridge went on serving";
      EXPECT_EQ(serving.end().why, ecsim::BridgeEnd::Why::MemoryCutShort);
    }
    EXPECT_EQ(machine.power().state(), sim::PowerState::ShutdownPending)
        << "what was carried out before the cut was lost";
    EXPECT_EQ(memory.file_size(), size);
  }
}

// The serving loop on a made-up clock: a look at it takes 10 us, a nap as long as it asks.
// After 10 s of quiet a guest posts a read, while the bridge naps; the clock counts the naps of
// each second.
class QuietThenOneRead {
 public:
  static constexpr uint64_t FIRST_REQUEST_US = 10'000'000;

  explicit QuietThenOneRead(Guest& guest) : guest_(guest) {}
  // The session whose read ends the run.
  void watch(const BridgeSession& session) { session_ = &session; }

  ecsim::BridgeClock clock() {
    return {.now = [this]() { return std::chrono::microseconds(now_us_ += 10); },
            .nap = [this](std::chrono::microseconds span) { nap(span); }};
  }
  uint64_t now_us() const { return now_us_; }
  uint64_t posted_at_us() const { return posted_at_us_; }
  uint64_t naps_in_second(uint64_t second) const { return naps_per_second_[second]; }
  volatile std::sig_atomic_t stop = 0;

 private:
  void nap(std::chrono::microseconds span) {
    ++naps_per_second_[std::min<uint64_t>(now_us_ / 1'000'000, 10)];
    now_us_ += static_cast<uint64_t>(span.count());
    if (posted_at_us_ == 0 && now_us_ >= FIRST_REQUEST_US) {
      guest_.post(BRIDGE_READ | EC1_COMMAND, 0);  // at FIRST_REQUEST_US, during the nap
      posted_at_us_ = FIRST_REQUEST_US;
    }
    if (session_->counts().reads > 0 || now_us_ > 2 * FIRST_REQUEST_US) stop = 1;
  }

  Guest& guest_;
  const BridgeSession* session_ = nullptr;
  uint64_t now_us_ = 0;
  uint64_t posted_at_us_ = 0;
  uint64_t naps_per_second_[11] = {};
};

TEST_F(BridgeMemoryTest, NapsWhileQuietAndAnswersTheFirstRequestAfterwardsSoon) {
  ecsim::BridgeMemory memory;
  ASSERT_FALSE(memory.open(path_));
  Guest guest(path_);
  sim::Machine machine;
  QuietThenOneRead quiet(guest);
  BridgeSession session(machine, [&]() { return quiet.now_us(); });
  quiet.watch(session);
  ecsim::serve_bridge(session, memory, quiet.stop, quiet.clock());

  ASSERT_EQ(session.counts().reads, 1u);
  for (uint64_t second = 1; second < 10; ++second) {
    EXPECT_LE(quiet.naps_in_second(second), 1000u) << "woke that often in quiet second " << second;
  }
  // The guest takes the EC as gone after 2 s; 100 ms is far within that.
  EXPECT_LE(session.counts().first_access_us - quiet.posted_at_us(), 100'000u)
      << "the first request after the quiet waited that long";
}

}  // namespace
