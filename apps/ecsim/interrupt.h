// What happens when a signal ends ecsim (SIGINT, SIGTERM, SIGQUIT, SIGHUP): the terminal gets its
// settings back, a text goes to the standard output (the live view's escapes that show the
// cursor again), a temporary file being written is removed, and the standard error says which of
// ecsim's files were saved and which were not. The signal then takes its default action, so an
// interrupted ecsim ends as the signal ends any program (status 130 after Ctrl-C).
//
// The handler may run at any moment, during exit too: everything it reads lives in fixed buffers
// for the whole process, and it only makes async-signal-safe calls.
//
// SIGPIPE does not end ecsim: a write to a pipe nobody reads fails with EPIPE, which the writer
// reports, so the other files are still saved.
#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

namespace ecsim {

// Installs the handlers once; a signal ignored since the start (nohup, a background job) stays
// ignored.
void install_interrupt_handlers();

// The terminal `fd` to set back to `mode` when a signal arrives; -1 for none.
void restore_terminal_on_interrupt(int fd, const termios& mode);
void forget_terminal_on_interrupt();

// Text written to the standard output when a signal arrives; nullptr for none. It must live for
// the whole process (a string literal).
void set_interrupt_text(const char* text);

// The files ecsim writes at the end of a run, as the message names them ("--flash 'ec1.bin'");
// empty: "ecsim had nothing to save". `standard_output` marks the ones given as "-".
struct InterruptFile {
  std::string label;
  bool standard_output;
};
void set_interrupt_files(const std::vector<InterruptFile>& files);
// No files and no message, as before set_interrupt_files.
void forget_interrupt_files();

// How far the save of file `index` (in the order given above) has come.
enum class SaveProgress { NotSaved, Writing, Saved };
void set_save_progress(size_t index, SaveProgress progress);

// A temporary file being written, removed by the handler when a signal arrives; nullptr for
// none. The name is copied.
void set_interrupt_temporary(const char* path);

// While it lives, the signals above wait: for the few steps that must not be cut in two, such as
// a rename and noting that the file is saved.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_{};
};

// The message the handler writes for the files and their progress as they stand now.
std::string interrupt_message();

}  // namespace ecsim
