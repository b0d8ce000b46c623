// A file mapped into memory can be cut short by another process while it is mapped: an access to
// a page past the file's new end then raises SIGBUS, which ends the process and loses whatever it
// held. run_guarded turns such a fault into an early return, so what was done before can still
// be saved and reported.
#pragma once

#include <cstddef>

namespace ecsim {

// Runs `body(context)`; false when an access to [begin, begin + size) faulted and ended it there.
// Only a fault at that range, on this thread, is caught; any other SIGBUS does what it did
// before. The body is left by a jump at the faulting access: nothing that needs a destructor may
// be alive in it there. One guarded run at a time in the process.
bool run_guarded(const void* begin, size_t size, void (*body)(void*), void* context);

template <typename Body>
bool run_guarded(const void* begin, size_t size, Body& body) {
  return run_guarded(
      begin, size, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

}  // namespace ecsim
