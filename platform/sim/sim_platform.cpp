// The platform operations on a virtual notebook: each one acts on the bound machine.
#include <algorithm>
#include <limits>
#include <string>

#include "platform/bios.h"
#include "platform/console.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/shell.h"
#include "platform/sim/binding.h"
#include "platform/time.h"

using sim::bound_machine;
using sim::check_running;
using sim::Machine;
using sim::ProgramStop;
using sim::RunResult;
using sim::Width;

namespace {

// The access takes its time first: if the machine switches off meanwhile, no device sees it.
uint32_t port_in(uint16_t port, Width width) {
  // Reads the bound machine's port after charging port_access_us of virtual time. The bus read is
  // stamped with the time after that advance, so a device sees the access at its end.
  Machine& machine = bound_machine();
  machine.clock().advance_us(machine.port_access_us());
  check_running(machine);
  return machine.bus().read(port, width, machine.clock().now_us());
}

// Mirrors port_in: time first, then the running check, then the bus. A write that falls in a
// power-off window never reaches any device.
void port_out(uint16_t port, Width width, uint32_t value) {
  Machine& machine = bound_machine();
  machine.clock().advance_us(machine.port_access_us());
  check_running(machine);
  machine.bus().write(port, width, value, machine.clock().now_us());
}

// Why no key can reach the BIOS now, or nullptr when one can.
const char* key_blocked(Machine& machine) {
  // The checks run in this order and the first one that matches is the reason given. With IRQ1
  // masked and a dead controller, the IRQ1 reason is reported.
  if (machine.pic().keyboard_masked()) return "key wait with IRQ1 masked";
  if (!machine.kbc().keyboard_interface_enabled())
    return "key wait with the 8042 keyboard interface disabled";
  if (!machine.kbc().keyboard_scanning()) return "key wait with keyboard scanning disabled";
  if (machine.kbc().dead()) return "key wait with a dead keyboard controller";
  if (machine.kbc().keyboard_silent()) return "key wait with a keyboard that does not answer";
  return nullptr;
}

}  // namespace

// port_in gives 32 bits; the cast keeps the low byte of what the bus returned.
uint8_t port_in8(uint16_t port) {
  return static_cast<uint8_t>(port_in(port, Width::W8));
}
uint16_t port_in16(uint16_t port) {
  return static_cast<uint16_t>(port_in(port, Width::W16));
}
uint32_t port_in32(uint16_t port) {
  return port_in(port, Width::W32);
}
void port_out8(uint16_t port, uint8_t value) {
  port_out(port, Width::W8, value);
}
void port_out16(uint16_t port, uint16_t value) {
  port_out(port, Width::W16, value);
}
void port_out32(uint16_t port, uint32_t value) {
  port_out(port, Width::W32, value);
}

void delay_ms(uint16_t ms) {
  Machine& machine = bound_machine();
  // The value is widened before multiplying, so the largest delay (65535 ms) gives 65 535 000 µs
  // without overflowing 16 or 32 bits.
  machine.clock().advance_us(uint64_t{ms} * 1000);
  check_running(machine);
}

int32_t clock_seconds() {
  Machine& machine = bound_machine();
  // Each read costs clock_read_us of virtual time. A loop that only polls clock_seconds still
  // moves the clock, so its time-out can end.
  machine.clock().advance_us(machine.clock_read_us());
  check_running(machine);
  return machine.clock().calendar_seconds();
}

uint8_t bios_read_key() {
  Machine& machine = bound_machine();
  // The block check comes before taking a key, so a blocked wait leaves the key queue as it was.
  if (const char* reason = key_blocked(machine)) {
    throw ProgramStop{RunResult::Kind::Hang, 0, reason};
  }
  const auto key = machine.keys().next();
  // An empty queue cannot block a simulated wait, so the run ends as a Hang with this reason
  // instead of waiting forever.
  if (!key) throw ProgramStop{RunResult::Kind::Hang, 0, "key wait with no key to come"};
  return *key;
}

void bios_set_cursor(uint8_t mode) {
  // Mode 0 hides the cursor (no-cursor bit 0x20 with start line 11), mode 1 shows lines 11-12.
  bound_machine().console().set_cursor_shape(mode == CURSOR_HIDDEN ? 0x2B : 0x0B, 0x0C);
}

void console_move_cursor(uint8_t column, uint8_t row) {
  bound_machine().console().move_cursor(column, row);
}

void console_cursor_position(uint8_t* column, uint8_t* row) {
  // The console's positions are narrowed to uint8_t for the caller.
  const sim::Console& console = bound_machine().console();
  *column = static_cast<uint8_t>(console.cursor_column());
  *row = static_cast<uint8_t>(console.cursor_row());
}

void console_set_foreground(uint8_t colour) {
  bound_machine().console().set_foreground(colour);
}
void console_set_background(uint8_t colour) {
  bound_machine().console().set_background(colour);
}

void console_write(const char* bytes, size_t count) {
  bound_machine().console().write(std::string_view(bytes, count));
}

void stdout_write(const char* bytes, size_t count) {
  bound_machine().console().write_stdout(std::string_view(bytes, count));
}

FileHandle file_open_read(const char* name) {
  return static_cast<FileHandle>(bound_machine().files().open_read(name));
}

int32_t file_read(FileHandle file, void* buffer, uint32_t count) {
  return static_cast<int32_t>(bound_machine().files().read(file, buffer, count));
}

bool file_rewind(FileHandle file) {
  return bound_machine().files().rewind(file);
}

bool file_length(const char* name, int32_t* length) {
  // With no size for the name, this returns false and leaves *length untouched.
  const auto size = bound_machine().files().length(name);
  if (!size) return false;
  *length = static_cast<int32_t>(std::min<int64_t>(*size, std::numeric_limits<int32_t>::max()));
  return true;
}

FileHandle file_create(const char* name) {
  return static_cast<FileHandle>(bound_machine().files().create(name));
}

FileHandle file_create_new(const char* name) {
  return static_cast<FileHandle>(bound_machine().files().create_new(name));
}

int32_t file_write(FileHandle file, const void* buffer, uint32_t count) {
  return static_cast<int32_t>(bound_machine().files().write(file, buffer, count));
}

bool file_close(FileHandle file) {
  return bound_machine().files().close(file);
}
bool file_rename(const char* from, const char* to) {
  return bound_machine().files().rename(from, to);
}
bool file_remove(const char* name) {
  return bound_machine().files().remove(name);
}

void* mem_obtain(uint32_t size) {
  return bound_machine().memory().obtain(size);
}
void mem_release(void* buffer) {
  bound_machine().memory().release(buffer);
}

int shell_run(const char* command_line) {
  Machine& machine = bound_machine();
  // The command line runs on the same console the program writes to, with the files' directory
  // given as a string.
  return machine.shell().run(command_line, machine.console(), machine.files().directory().string());
}

void program_exit(int status) {
  // Throws instead of returning. The stack unwinds up to the runner, which reports Exited with
  // this status.
  throw ProgramStop{RunResult::Kind::Exited, status, ""};
}
