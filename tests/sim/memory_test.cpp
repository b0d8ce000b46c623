// Conventional memory: what a request is charged, when one fails, and what the operating system
// takes back when a program ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "platform/memory.h"
#include "platform/sim/runner.h"
#include "sim/memory_pool.h"

namespace {

using sim::MemoryPool;

// (640 - 96) * 1024 is 557056 bytes. The default pool and a machine's pool must agree.
TEST(MemoryPool, HoldsConventionalMemoryLessDosAndTheProgram) {
  EXPECT_EQ(MemoryPool().capacity(), uint64_t{(640 - 96) * 1024});
  sim::Machine machine;
  EXPECT_EQ(machine.memory().capacity(), uint64_t{(640 - 96) * 1024});
}

// Requests are charged in whole 16-byte paragraphs.
struct Charge {
  uint64_t size;
  // The request rounded up to a multiple of 16.
  uint64_t charged;
};
void PrintTo(const Charge& c, std::ostream* out) {
  *out << c.size << " bytes";
}

class MemoryChargeTest : public ::testing::TestWithParam<Charge> {};

// Writing exactly the requested size lets sanitizers flag a block that is too short. release()
// returns true for a block this pool handed out.
TEST_P(MemoryChargeTest, RequestIsChargedInWholeParagraphs) {
  const Charge& c = GetParam();
  MemoryPool pool;
  void* block = pool.obtain(c.size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool.in_use(), c.charged);
  // The whole request is usable (the sanitizers check the bounds).
  std::memset(block, 0xA5, c.size);
  EXPECT_TRUE(pool.release(block));
  EXPECT_EQ(pool.in_use(), 0u);
}

// 17 bytes is two paragraphs, so 32; 4001 is 251 paragraphs, so 4016; 65535 rounds up to 65536.
INSTANTIATE_TEST_SUITE_P(MemorySizes, MemoryChargeTest,
                         ::testing::Values(Charge{1, 16}, Charge{15, 16}, Charge{16, 16},
                                           Charge{17, 32}, Charge{4000, 4000}, Charge{4001, 4016},
                                           Charge{65535, 65536}));

// In a 64-byte pool, 40 bytes is charged 48. A request for 17 would need 32 more, making 80, so it
// fails and is charged nothing. A request for 16 then fills the pool exactly.
TEST(MemoryPool, RequestBeyondWhatIsLeftFails) {
  MemoryPool pool(64);
  void* first = pool.obtain(40);  // 48 bytes
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pool.obtain(17), nullptr);  // 32 more would be 80
  EXPECT_EQ(pool.in_use(), 48u);
  void* last = pool.obtain(16);  // exactly fills the pool
  EXPECT_NE(last, nullptr);
  EXPECT_EQ(pool.in_use(), 64u);
  EXPECT_EQ(pool.obtain(1), nullptr);
  // Failed requests leave no block behind.
  EXPECT_EQ(pool.live_blocks(), 2u);
}

// For max - 14 and max, rounding up to a multiple of 16 goes past uint64_t's range. These must
// still fail and charge nothing.
TEST(MemoryPool, RequestsLargerThanThePoolFailWithoutCharge) {
  for (const uint64_t size :
       {MemoryPool::DEFAULT_CAPACITY + 1, uint64_t{1} << 40,
        std::numeric_limits<uint64_t>::max() - 14, std::numeric_limits<uint64_t>::max()}) {
    SCOPED_TRACE(size);
    MemoryPool pool;
    EXPECT_EQ(pool.obtain(size), nullptr);
    EXPECT_EQ(pool.in_use(), 0u);
    EXPECT_EQ(pool.live_blocks(), 0u);
  }
}

// After release, the whole capacity can be obtained again.
TEST(MemoryPool, ReleaseGivesMemoryBack) {
  MemoryPool pool(256);
  void* whole = pool.obtain(256);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(pool.obtain(16), nullptr);
  EXPECT_TRUE(pool.release(whole));
  EXPECT_EQ(pool.in_use(), 0u);
  EXPECT_NE(pool.obtain(256), nullptr);
}

// 112 + 208 gives a peak of 320. After a is freed and 64 is obtained, in use is 272 and the peak
// stays. After b is freed, 64 + 1008 = 1072 becomes the new peak.
TEST(MemoryPool, HighWaterMarkKeepsThePeak) {
  MemoryPool pool;
  void* a = pool.obtain(100);  // 112
  void* b = pool.obtain(200);  // 208
  EXPECT_EQ(pool.high_water(), 320u);
  EXPECT_TRUE(pool.release(a));
  EXPECT_NE(pool.obtain(50), nullptr);  // 64
  EXPECT_EQ(pool.in_use(), 272u);
  EXPECT_EQ(pool.high_water(), 320u);
  EXPECT_TRUE(pool.release(b));
  EXPECT_NE(pool.obtain(1000), nullptr);  // 1008 + 64
  EXPECT_EQ(pool.high_water(), 1072u);
}

class MemoryFailRequestTest : public ::testing::TestWithParam<uint64_t> {};

// fail_request(n) makes the nth obtain, counted from 1, return null; 0 injects nothing. Each
// success charges exactly 32, which is already a whole number of paragraphs.
TEST_P(MemoryFailRequestTest, ExactlyTheNthRequestFails) {
  const uint64_t n = GetParam();
  MemoryPool pool;
  pool.fail_request(n);
  for (uint64_t request = 1; request <= 5; ++request) {
    SCOPED_TRACE(request);
    void* block = pool.obtain(32);
    EXPECT_EQ(block == nullptr, request == n);
  }
  EXPECT_EQ(pool.requests(), 5u);
  EXPECT_EQ(pool.live_blocks(), n == 0 ? 5u : 4u);
  EXPECT_EQ(pool.in_use(), pool.live_blocks() * 32);
}

INSTANTIATE_TEST_SUITE_P(MemoryRequests, MemoryFailRequestTest,
                         ::testing::Values(uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{5}));

// Requests that fail for size still advance the count toward the injected failure.
TEST(MemoryPool, FailedRequestsCountTowardsTheNth) {
  MemoryPool pool(32);
  pool.fail_request(3);
  EXPECT_NE(pool.obtain(16), nullptr);   // 1
  EXPECT_EQ(pool.obtain(100), nullptr);  // 2: too big
  EXPECT_EQ(pool.obtain(16), nullptr);   // 3: injected, although it would fit
  EXPECT_NE(pool.obtain(16), nullptr);   // 4
}

// Each bad pointer is refused without changing this pool: a block already freed, a stack address,
// null, another pool's block, and a pointer into a live block. The other pool keeps its block.
TEST(MemoryPool, ReleasingAnUnknownBlockIsRefusedWithoutHarm) {
  MemoryPool pool;
  void* kept = pool.obtain(48);
  void* freed = pool.obtain(16);
  ASSERT_TRUE(pool.release(freed));
  int local = 0;
  MemoryPool other;
  void* foreign = other.obtain(16);
  for (void* bad : {freed, static_cast<void*>(&local), static_cast<void*>(nullptr), foreign,
                    static_cast<void*>(static_cast<uint8_t*>(kept) + 16)}) {
    EXPECT_FALSE(pool.release(bad));
  }
  EXPECT_EQ(pool.in_use(), 48u);
  EXPECT_EQ(pool.live_blocks(), 1u);
  EXPECT_TRUE(pool.release(kept));
  EXPECT_EQ(other.live_blocks(), 1u);
}

// release_all() returns how many blocks it freed and leaves the full capacity free again.
TEST(MemoryPool, ReleaseAllCountsTheBlocksLeftAndFreesThem) {
  MemoryPool pool(64);
  void* a = pool.obtain(16);
  pool.obtain(16);
  pool.obtain(16);
  ASSERT_TRUE(pool.release(a));
  EXPECT_EQ(pool.release_all(), 2);
  EXPECT_EQ(pool.in_use(), 0u);
  EXPECT_EQ(pool.live_blocks(), 0u);
  EXPECT_NE(pool.obtain(64), nullptr);
  EXPECT_EQ(pool.release_all(), 1);
  EXPECT_EQ(pool.release_all(), 0);
}

// --- Through the platform, as a program sees it -------------------------------------------------

TEST(MemoryProgram, BlocksLeftByTheProgramAreReportedAndTakenBack) {
  // Inside run_routine, mem_obtain and mem_release use machine.memory(). Blocks still held at exit
  // are counted in blocks_left and then freed. The peak is 1008 + 2000 + 3008 = 6016, with all
  // three blocks live.
  sim::Machine machine;
  const sim::RunResult result = sim::run_routine(machine, [] {
    void* released = mem_obtain(1000);
    ASSERT_NE(released, nullptr);
    ASSERT_NE(mem_obtain(2000), nullptr);
    ASSERT_NE(mem_obtain(3000), nullptr);
    mem_release(released);
  });
  EXPECT_TRUE(result.exited(0));
  EXPECT_EQ(result.blocks_left, 2);
  EXPECT_EQ(machine.memory().in_use(), 0u);
  EXPECT_EQ(machine.memory().live_blocks(), 0u);
  EXPECT_EQ(machine.memory().high_water(), 1008u + 2000u + 3008u);
}

TEST(MemoryProgram, ProgramThatReleasesEverythingLeavesNoBlocks) {
  sim::Machine machine;
  const sim::RunResult result = sim::run_routine(machine, [] {
    void* block = mem_obtain(100);
    ASSERT_NE(block, nullptr);
    mem_release(block);
  });
  EXPECT_TRUE(result.exited(0));
  EXPECT_EQ(result.blocks_left, 0);
  EXPECT_EQ(result.bad_releases, 0u);
  EXPECT_EQ(machine.memory().requests(), 1u);
}

// A double free or the release of memory never obtained would corrupt a real machine's memory
// chain: the pool refuses it, and the run reports every one.
TEST(MemoryProgram, ReleasesOfMemoryNotHeldAreCountedPerRun) {
  sim::Machine machine;
  const sim::RunResult bad = sim::run_routine(machine, [] {
    void* block = mem_obtain(100);
    ASSERT_NE(block, nullptr);
    mem_release(block);
    int local = 0;
    mem_release(&local);  // never obtained
    mem_release(block);   // twice
  });
  EXPECT_TRUE(bad.exited(0));
  EXPECT_EQ(bad.bad_releases, 2u);
  EXPECT_EQ(bad.blocks_left, 0);

  // bad_releases covers a single run, so this refused release between runs must not show up in the
  // next result.
  machine.memory().release(&machine);  // outside any run: not the next run's doing
  const sim::RunResult good = sim::run_routine(machine, [] { mem_release(mem_obtain(10)); });
  EXPECT_EQ(good.bad_releases, 0u);
}

// Capacity is 65536. 1000 is charged 1008. The second request fails by injection. 60000 brings the
// total to 61008. 5000 would add 5008, making 66016, so it fails. 100 adds 112.
TEST(MemoryProgram, ProgramSeesTheCapacityAndInjectedFailures) {
  sim::Machine machine;
  machine.memory().set_capacity(64 * 1024);
  machine.memory().fail_request(2);
  std::vector<bool> obtained;
  sim::run_routine(machine, [&] {
    for (const uint32_t size : {1000u, 1000u, 60000u, 5000u, 100u}) {
      obtained.push_back(mem_obtain(size) != nullptr);
    }
  });
  EXPECT_EQ(obtained, (std::vector<bool>{true, false, true, false, true}));
}

// The failing request is counted when it is made, and never when fewer requests were made.
struct FailHitsCase {
  // The request number given to fail_request; 0 means none.
  uint64_t fail_request;
  int requests;
  // How many requests the injected fault is expected to have failed.
  uint64_t failed;
};
void PrintTo(const FailHitsCase& c, std::ostream* out) {
  *out << "fail request " << c.fail_request << " of " << c.requests;
}

class MemoryFailHitsTest : public ::testing::TestWithParam<FailHitsCase> {};

// failed_by_fault() counts only injected failures, so it is 1 or 0 here.
TEST_P(MemoryFailHitsTest, CountsTheRequestTheFaultFailed) {
  const FailHitsCase& c = GetParam();
  MemoryPool pool;
  pool.fail_request(c.fail_request);
  for (int i = 0; i < c.requests; ++i)
    pool.obtain(16);
  EXPECT_EQ(pool.failed_by_fault(), c.failed);
}

// With fail_request 3 and only two requests, or 9 and only eight, the chosen request is never
// reached and nothing is counted.
INSTANTIATE_TEST_SUITE_P(
    MemoryPool, MemoryFailHitsTest,
    ::testing::Values(FailHitsCase{.fail_request = 0, .requests = 3, .failed = 0},
                      FailHitsCase{.fail_request = 1, .requests = 1, .failed = 1},
                      FailHitsCase{.fail_request = 3, .requests = 5, .failed = 1},
                      FailHitsCase{.fail_request = 3, .requests = 2, .failed = 0},
                      FailHitsCase{.fail_request = 9, .requests = 8, .failed = 0}));

}  // namespace
