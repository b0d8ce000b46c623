// Port access by instruction, the busy-wait and the clock on UEFI firmware.
#include "platform/ports.h"
#include "platform/time.h"
#include "platform/uefi/clock_math.h"
#include "platform/uefi/uefi_env.h"

namespace uefi {
namespace {

// The legacy 8259 mask registers. UEFI firmware drives its timer through the local APIC (or
// the HPET) and keeps the 8259 fully masked; an IRQ the program unmasked there would reach the
// CPU on a vector the firmware has no handler for. So the program may mask more but never
// unmask an IRQ that was masked when it started, and both registers get their start values
// back at the end. The firmware's own keyboard driver polls the 8042 and needs no IRQ1.
constexpr uint16_t PIC_MASTER_MASK = 0x21;
constexpr uint16_t PIC_SLAVE_MASK = 0xA1;
uint8_t master_mask_at_start = 0;
uint8_t slave_mask_at_start = 0;

uint8_t in8(uint16_t port) {
  uint8_t value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
uint16_t in16(uint16_t port) {
  uint16_t value;
  asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
uint32_t in32(uint16_t port) {
  uint32_t value;
  asm volatile("inl %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}
void out8(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}
void out16(uint16_t port, uint16_t value) {
  asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}
void out32(uint16_t port, uint32_t value) {
  asm volatile("outl %0, %1" : : "a"(value), "Nd"(port));
}

uint64_t read_tsc() {
  uint32_t low;
  uint32_t high;
  asm volatile("rdtsc" : "=a"(low), "=d"(high));
  return (uint64_t{high} << 32) | low;
}

// clock_seconds: the real-time clock's time of day read once at start, carried on by the
// time-stamp counter timed against Stall at start (clock_math.h has the arithmetic). The
// time-out that uses it runs while the program holds the hardware at TPL_NOTIFY, where GetTime
// must not be called (it is allowed up to TPL_CALLBACK): only time_start calls it.
int32_t seconds_at_start = 0;
uint64_t tsc_at_start = 0;
uint64_t tsc_per_second = 0;

}  // namespace

void time_start() {
  EFI_TIME now{};
  const bool have_time = env.runtime->GetTime(&now, nullptr) == EFI_SUCCESS;
  tsc_at_start = read_tsc();
  if (have_time) {
    seconds_at_start = clock_start_seconds(
        RtcTime{now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second});
  }
  uint64_t window_ticks[CLOCK_WINDOW_COUNT];
  for (uint64_t& ticks : window_ticks) {
    const uint64_t before = read_tsc();
    env.boot->Stall(CLOCK_WINDOW_US);
    ticks = read_tsc() - before;
  }
  tsc_per_second = ticks_per_second(window_ticks, CLOCK_WINDOW_COUNT, CLOCK_WINDOW_US);
}

void ports_start() {
  master_mask_at_start = in8(PIC_MASTER_MASK);
  slave_mask_at_start = in8(PIC_SLAVE_MASK);
}

void ports_finish() {
  out8(PIC_MASTER_MASK, master_mask_at_start);
  out8(PIC_SLAVE_MASK, slave_mask_at_start);
}

}  // namespace uefi

uint8_t port_in8(uint16_t port) {
  uefi::claim_hardware();
  return uefi::in8(port);
}

uint16_t port_in16(uint16_t port) {
  uefi::claim_hardware();
  return uefi::in16(port);
}

uint32_t port_in32(uint16_t port) {
  uefi::claim_hardware();
  return uefi::in32(port);
}

void port_out8(uint16_t port, uint8_t value) {
  uefi::claim_hardware();
  if (port == uefi::PIC_MASTER_MASK) value |= uefi::master_mask_at_start;
  if (port == uefi::PIC_SLAVE_MASK) value |= uefi::slave_mask_at_start;
  uefi::out8(port, value);
}

void port_out16(uint16_t port, uint16_t value) {
  uefi::claim_hardware();
  uefi::out16(port, value);
}

void port_out32(uint16_t port, uint32_t value) {
  uefi::claim_hardware();
  uefi::out32(port, value);
}

// Stall is allowed at any TPL up to TPL_HIGH_LEVEL, so a pause does not give the hardware back.
void delay_ms(uint16_t ms) {
  uefi::env.boot->Stall(uint64_t{ms} * 1000);
}

int32_t clock_seconds() {
  using namespace uefi;
  return clock_seconds_after(seconds_at_start, read_tsc() - tsc_at_start, tsc_per_second);
}
