#include "apps/ecsim/mapping_guard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>

#include <unistd.h>

namespace ecsim {
namespace {

// What the handler needs of the guarded run; a signal handler reaches nothing else.
sigjmp_buf jump_back;
std::atomic<uintptr_t> guarded_begin{0};
std::atomic<size_t> guarded_size{0};
std::atomic<pid_t> guarded_thread{0};
struct sigaction action_before {};

void on_bus_error(int signal_number, siginfo_t* info, void*) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t begin = guarded_begin.load();
  if (info->si_code > 0 && begin != 0 && ::gettid() == guarded_thread.load() && address >= begin &&
      address - begin < guarded_size.load()) {
    siglongjmp(jump_back, 1);
  }
  // Not ours: the action from before takes it, when the access faults again on return (or now,
  // for a SIGBUS that another process sent).
  sigaction(SIGBUS, &action_before, nullptr);
  if (info->si_code <= 0) raise(signal_number);
}

void end_guard() {
  guarded_begin = 0;
  sigaction(SIGBUS, &action_before, nullptr);
}

}  // namespace

bool run_guarded(const void* begin, size_t size, void (*body)(void*), void* context) {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &action_before);
  guarded_size = size;
  guarded_thread = ::gettid();
  guarded_begin = reinterpret_cast<uintptr_t>(begin);
  if (sigsetjmp(jump_back, 1) != 0) {
    end_guard();
    return false;
  }
  body(context);
  end_guard();
  return true;
}

}  // namespace ecsim
