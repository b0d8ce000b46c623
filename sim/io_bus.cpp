#include "sim/io_bus.h"

namespace sim {

namespace {

uint32_t width_mask(Width width) {
  return width == Width::W8 ? 0xFFu : width == Width::W16 ? 0xFFFFu : 0xFFFFFFFFu;
}

}  // namespace

void IoBus::attach(uint16_t first, uint16_t last, PortDevice* device) {
  for (uint32_t port = first; port <= last; ++port)
    devices_[port] = device;
}

uint32_t IoBus::read(uint16_t port, Width width, uint64_t time_us) {
  PortDevice* device = devices_[port];
  const uint32_t value =
      (device != nullptr ? device->read(port, width) : 0xFFFFFFFFu) & width_mask(width);
  if (recording_) {
    if (merge_reads_ && !record_.empty()) {
      PortAccess& last = record_.back();
      if (last.direction == Direction::In && last.port == port && last.width == width &&
          last.value == value && last.repeat < UINT32_MAX) {
        ++last.repeat;
        return value;
      }
    }
    record_.push_back({.time_us = time_us,
                       .direction = Direction::In,
                       .width = width,
                       .port = port,
                       .value = value,
                       .repeat = 1});
  }
  return value;
}

void IoBus::write(uint16_t port, Width width, uint32_t value, uint64_t time_us) {
  value &= width_mask(width);
  if (recording_) {
    record_.push_back({.time_us = time_us,
                       .direction = Direction::Out,
                       .width = width,
                       .port = port,
                       .value = value,
                       .repeat = 1});
  }
  if (PortDevice* device = devices_[port]) device->write(port, width, value);
}

}  // namespace sim
