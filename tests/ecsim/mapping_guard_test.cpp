// A fault on a guarded mapping cut short ends the guarded run early and cleanly; any other
// SIGBUS still ends the process, during the run and after it.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "apps/ecsim/mapping_guard.h"
#include "tests/ecsim/scratch_dir.h"

namespace {

constexpr size_t PAGE = 4096;

// A page of a file, mapped, whose file can be cut to nothing so that the page faults.
class MappedPage {
 public:
  explicit MappedPage(const std::string& path) : path_(path) {
    ecsim_test::write_text(path, std::string(PAGE, 'x'));
    const int fd = ::open(path.c_str(), O_RDWR);
    page_ = static_cast<volatile char*>(
        ::mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ::close(fd);
  }
  ~MappedPage() { ::munmap(const_cast<char*>(page_), PAGE); }
  void cut() { ASSERT_EQ(::truncate(path_.c_str(), 0), 0); }
  volatile char* page() { return page_; }

 private:
  std::string path_;
  volatile char* page_;
};

class MappingGuardTest : public ::testing::Test {
 protected:
  ecsim_test::ScratchDir dir_;
  MappedPage guarded_{dir_ / "guarded"};
  MappedPage other_{dir_ / "other"};
};

TEST_F(MappingGuardTest, AFaultOnTheGuardedPageEndsTheRunThere) {
  int steps = 0;
  auto body = [&]() {
    guarded_.page()[10] = 'a';
    ++steps;
    guarded_.cut();
    guarded_.page()[20] = 'b';  // faults
    ++steps;
  };
  EXPECT_FALSE(ecsim::run_guarded(const_cast<char*>(guarded_.page()), PAGE, body));
  EXPECT_EQ(steps, 1);
  auto untroubled = [&]() { other_.page()[0] = 'c'; };
  EXPECT_TRUE(ecsim::run_guarded(const_cast<char*>(guarded_.page()), PAGE, untroubled))
      << "a run after a fault was taken as faulted";
}

// In the dying process the action from before is the default one (not a sanitizer's).
TEST_F(MappingGuardTest, AnyOtherBusErrorStillEndsTheProcess) {
  auto other_page_faults = [&]() {
    other_.cut();
    other_.page()[0] = 'a';
  };
  EXPECT_EXIT(
      {
        std::signal(SIGBUS, SIG_DFL);
        ecsim::run_guarded(const_cast<char*>(guarded_.page()), PAGE, other_page_faults);
      },
      ::testing::KilledBySignal(SIGBUS), "")
      << "a fault on another mapping was taken for the guarded one's";
  auto sent = []() { ::kill(::getpid(), SIGBUS); };
  EXPECT_EXIT(
      {
        std::signal(SIGBUS, SIG_DFL);
        ecsim::run_guarded(const_cast<char*>(guarded_.page()), PAGE, sent);
      },
      ::testing::KilledBySignal(SIGBUS), "")
      << "a SIGBUS sent by a process was taken for a fault";
}

void marker_action(int) {}

TEST_F(MappingGuardTest, GivesBackTheActionItFound) {
  struct sigaction marker {};
  marker.sa_handler = marker_action;
  sigemptyset(&marker.sa_mask);
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGBUS, &marker, &before), 0);
  auto nothing = []() {};
  auto fault = [&]() {
    guarded_.cut();
    guarded_.page()[0] = 'a';
  };
  for (const bool faults : {false, true}) {
    const bool finished =
        faults ? ecsim::run_guarded(const_cast<char*>(guarded_.page()), PAGE, fault)
               : ecsim::run_guarded(const_cast<char*>(guarded_.page()), PAGE, nothing);
    EXPECT_EQ(finished, !faults);
    struct sigaction after {};
    sigaction(SIGBUS, nullptr, &after);
    EXPECT_EQ(after.sa_handler, marker_action) << (faults ? "after a fault" : "after a run");
  }
  sigaction(SIGBUS, &before, nullptr);
}

}  // namespace
