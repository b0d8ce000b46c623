// The live view and the progress line look at the screen and the ECs from events on the virtual
// clock while a program runs. The clock may run on after them (ecsim lets a pending power-off
// act, a test may go on), so once they finish or go, no event of theirs may be left: it would
// use an object that is gone.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <sstream>

#include "apps/ecsim/live_view.h"
#include "apps/ecsim/progress_line.h"
#include "sim/machine.h"

namespace {

struct Watcher {
  const char* name;
  std::function<std::shared_ptr<void>(sim::Machine&)> make;
  std::function<void(void*)> finish;
};

const Watcher WATCHERS[] = {
    {"LiveView", [](sim::Machine& m) { return std::make_shared<ecsim::LiveView>(m, false); },
     [](void* view) { static_cast<ecsim::LiveView*>(view)->finish(); }},
    {"ProgressLine", [](sim::Machine& m) { return std::make_shared<ecsim::ProgressLine>(m); },
     [](void* line) { static_cast<ecsim::ProgressLine*>(line)->finish(); }},
};

void PrintTo(const Watcher& watcher, std::ostream* out) {
  *out << watcher.name;
}

// What the live view draws goes to a string, not to the test's output.
class ClockWatcherTest : public ::testing::TestWithParam<Watcher> {
 protected:
  ClockWatcherTest() : saved_(std::cout.rdbuf(drawn_.rdbuf())) {}
  ~ClockWatcherTest() override { std::cout.rdbuf(saved_); }

  sim::Machine machine_;

 private:
  std::ostringstream drawn_;
  std::streambuf* saved_;
};

TEST_P(ClockWatcherTest, LooksAgainWhileItLivesAndNeverOnceItIsGone) {
  std::shared_ptr<void> watcher = GetParam().make(machine_);
  machine_.clock().advance_us(1'000'000);
  EXPECT_TRUE(machine_.clock().has_pending_events());

  watcher.reset();

  EXPECT_FALSE(machine_.clock().has_pending_events());
  machine_.clock().advance_us(1'000'000);  // under ASan, an event left behind is caught here
}

TEST_P(ClockWatcherTest, LooksNoMoreOnceFinished) {
  const std::shared_ptr<void> watcher = GetParam().make(machine_);
  machine_.clock().advance_us(1'000'000);

  GetParam().finish(watcher.get());

  EXPECT_FALSE(machine_.clock().has_pending_events());
}

INSTANTIATE_TEST_SUITE_P(Ecsim, ClockWatcherTest, ::testing::ValuesIn(WATCHERS),
                         [](const ::testing::TestParamInfo<Watcher>& watcher) {
                           return watcher.param.name;
                         });

}  // namespace
