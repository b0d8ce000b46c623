#include "sim/kbc.h"

namespace sim {

uint32_t Kbc::read(uint16_t port, Width width) {
  uint8_t value;
  if (port == KBC_COMMAND_PORT) {
    value = KBC_STATUS_SYSTEM;
    if (dead_) value |= KBC_STATUS_IBF;
    if (!output_.empty()) {
      value |= KBC_STATUS_OBF;
      if (output_.front().from_aux) value |= KBC_STATUS_AUX_OBF;
    }
  } else {
    if (!output_.empty()) {
      data_latch_ = output_.front().byte;
      output_.pop_front();
    }
    value = data_latch_;
  }
  return width == Width::W8 ? value : (0xFFFFFF00u | value);
}

void Kbc::write(uint16_t port, Width /*width*/, uint32_t value) {
  if (dead_) {  // the byte is never taken
    ++fault_hits_.dead;
    return;
  }
  const auto byte = static_cast<uint8_t>(value);
  if (port == KBC_COMMAND_PORT) {
    log_.push_back({.target = KbcTarget::Controller, .byte = byte});
    controller_command(byte);
    return;
  }
  const KbcTarget device = next_data_to_aux_ ? KbcTarget::Aux : KbcTarget::Keyboard;
  next_data_to_aux_ = false;
  log_.push_back({.target = device, .byte = byte});
  device_command(device, byte);
}

void Kbc::controller_command(uint8_t byte) {
  switch (byte) {
    case KBC_CMD_DISABLE_KEYBOARD:
      keyboard_interface_enabled_ = false;
      break;
    case KBC_CMD_ENABLE_KEYBOARD:
      keyboard_interface_enabled_ = true;
      break;
    case KBC_CMD_DISABLE_AUX:
      aux_interface_enabled_ = false;
      break;
    case KBC_CMD_ENABLE_AUX:
      aux_interface_enabled_ = true;
      break;
    case KBC_CMD_WRITE_AUX:
      next_data_to_aux_ = true;
      break;
    default:
      break;  // other controller commands are accepted and have no effect here
  }
}

void Kbc::device_command(KbcTarget device, uint8_t byte) {
  const bool aux = device == KbcTarget::Aux;
  if (aux ? aux_silent_ : keyboard_silent_) {  // a hung or absent device
    ++(aux ? fault_hits_.aux_silent : fault_hits_.keyboard_silent);
    return;
  }
  bool& enabled = aux ? aux_reporting_ : keyboard_scanning_;
  switch (byte) {
    case PS2_CMD_ENABLE:
      enabled = true;
      output_.push_back({.byte = PS2_ACK, .from_aux = aux});
      break;
    case PS2_CMD_DISABLE:
      enabled = false;
      output_.push_back({.byte = PS2_ACK, .from_aux = aux});
      break;
    case PS2_CMD_RESET:
      enabled = true;
      output_.push_back({.byte = PS2_ACK, .from_aux = aux});
      output_.push_back({.byte = PS2_SELF_TEST_OK, .from_aux = aux});
      break;
    default:
      output_.push_back({.byte = PS2_RESEND, .from_aux = aux});
      break;
  }
}

}  // namespace sim
