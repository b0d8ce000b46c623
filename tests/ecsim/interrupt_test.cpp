#include "apps/ecsim/interrupt.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "apps/ecsim/save_file.h"
#include "tests/ecsim/scratch_dir.h"

namespace {

constexpr char START[] = "\necsim: interrupted: ";
constexpr char END[] = "; the program's own files are as it left them\n";

// The handler's state belongs to the whole process: each test leaves none behind.
class EcsimInterrupt : public ::testing::Test {
 protected:
  ~EcsimInterrupt() override { ecsim::forget_interrupt_files(); }
};

TEST_F(EcsimInterrupt, TheMessageNamesWhatWasSavedAndWhatWasNot) {
  ecsim::set_interrupt_files({});
  EXPECT_EQ(ecsim::interrupt_message(), std::string(START) + "ecsim had nothing to save" + END);

  ecsim::set_interrupt_files({{.label = "--flash 'ec1.bin'", .standard_output = false},
                              {.label = "--screen '-'", .standard_output = true},
                              {.label = "--trace 't.txt'", .standard_output = false},
                              {.label = "--trace-raw '-'", .standard_output = true}});
  EXPECT_EQ(ecsim::interrupt_message(),
            std::string(START) +
                "--flash 'ec1.bin' not saved (left as it was before the run), --screen '-' not "
                "written, --trace 't.txt' not saved (left as it was before the run), "
                "--trace-raw '-' not written" +
                END);
  ecsim::set_save_progress(0, ecsim::SaveProgress::Saved);
  ecsim::set_save_progress(1, ecsim::SaveProgress::Writing);
  EXPECT_EQ(ecsim::interrupt_message(),
            std::string(START) +
                "--flash 'ec1.bin' saved, --screen '-' partly written, --trace 't.txt' not saved "
                "(left as it was before the run), --trace-raw '-' not written" +
                END);
}

// The handler keeps its own copy: the caller's strings may be gone when a signal comes (at exit).
TEST_F(EcsimInterrupt, TheMessageOutlivesTheNamesItWasGiven) {
  {
    std::vector<ecsim::InterruptFile> files = {
        {.label = "--flash '" + std::string(40, 'x') + ".bin'", .standard_output = false}};
    ecsim::set_interrupt_files(files);
  }
  EXPECT_NE(ecsim::interrupt_message().find("--flash '" + std::string(40, 'x') + ".bin' not saved"),
            std::string::npos);
  const std::string long_label(5000, 'y');
  ecsim::set_interrupt_files({{.label = long_label, .standard_output = false}});
  const std::string message = ecsim::interrupt_message();
  EXPECT_NE(message.find("y... not saved"), std::string::npos) << message.size();
  EXPECT_LT(message.size(), 1000u);
}

// A child process saves a file and is sent SIGTERM while it writes, or just after the save:
// it must die by the signal, leave no temporary file, keep the old contents in the first case,
// and say truly which it was.
TEST_F(EcsimInterrupt, ASignalDuringASaveLeavesTheOldFileAndNoTemporary) {
  struct Case {
    bool during_write;
    const char* contents_after;
    const char* said;
  };
  for (const Case& c : {Case{true, "old", "--flash 'ec1.bin' not saved (left as it was"},
                        Case{false, "new contents", "--flash 'ec1.bin' saved;"}}) {
    SCOPED_TRACE(c.said);
    const ecsim_test::ScratchDir dir;
    const std::string path = dir / "ec1.bin";
    ecsim_test::write_text(path, "old");
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::signal(SIGTERM, SIG_DFL);
      ::dup2(errors[1], STDERR_FILENO);
      ecsim::set_interrupt_files({{.label = "--flash 'ec1.bin'", .standard_output = false}});
      const auto error = ecsim::replace_file(
          path,
          [&c](std::ostream& out) {
            out << "new " << std::flush;
            if (c.during_write) ::raise(SIGTERM);
            out << "contents";
          },
          [] { ecsim::set_save_progress(0, ecsim::SaveProgress::Saved); });
      ::raise(SIGTERM);
      ::_exit(error ? 2 : 3);  // reached only when the signal did not end the child
    }
    ::close(errors[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    char message[512] = {};
    EXPECT_GT(::read(errors[0], message, sizeof message - 1), 0);
    ::close(errors[0]);
    EXPECT_NE(std::string(message).find(c.said), std::string::npos) << message;
    EXPECT_EQ(ecsim_test::read_text(path), c.contents_after);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"ec1.bin"}));
  }
}

}  // namespace
