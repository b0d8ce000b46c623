#include "sim/ec.h"

#include <algorithm>
#include <limits>

namespace sim {

Ec::Ec(VirtualClock& clock, EcConfig config)
    : clock_(clock), config_(config), flash_(config.flash_size, 0xFF) {
  set_ac_present(true);
}

void Ec::set_ac_present(bool present) {
  ram_[EC_RAM_POWER_STATUS] = static_cast<uint8_t>(
      (ram_[EC_RAM_POWER_STATUS] & ~EC_RAM_AC_PRESENT) | (present ? EC_RAM_AC_PRESENT : 0x00));
}

uint32_t Ec::read(uint16_t port, Width width) {
  settle();
  uint8_t value;
  if (port == config_.command_port) {
    const bool waiting = !output_.empty() || reading_;
    if (faults_.mute && waiting) ++mute_hits_;
    const bool has_output = !faults_.mute && waiting;
    value =
        static_cast<uint8_t>((has_output ? EC_STATUS_OBF : 0) | (input_full_ ? EC_STATUS_IBF : 0));
  } else if (port == config_.data_port) {
    if (faults_.mute) {
      if (!output_.empty() || reading_) ++mute_hits_;
    } else {
      if (!output_.empty()) {
        data_latch_ = output_.front();
        output_.pop_front();
      } else if (reading_) {
        data_latch_ = flash_read_byte(read_address_);
        read_address_ = (read_address_ + 1) % config_.flash_size;
      }
    }
    value = data_latch_;
  } else {
    return 0xFFFFFFFFu;
  }
  // Wider reads see the byte port and floating lines above it.
  return width == Width::W8 ? value : (0xFFFFFF00u | value);
}

void Ec::write(uint16_t port, Width /*width*/, uint32_t value) {
  settle();
  const auto byte = static_cast<uint8_t>(value);
  const bool command = port == config_.command_port;
  const uint64_t busy = busy_after_write(!command && mode_ == Mode::Flash);
  const uint64_t forever = std::numeric_limits<uint64_t>::max();
  uint64_t busy_until = busy > forever - clock_.now_us() ? forever : clock_.now_us() + busy;
  if (input_full_) {
    // The new byte replaces the one not yet taken; the firmware is no less busy for it (a
    // stall for ever stays for ever).
    note(EcLogEntry::Kind::Overrun, byte, command);
    busy_until = std::max(busy_until, busy_until_us_);
  }
  input_full_ = true;
  input_byte_ = byte;
  input_is_command_ = command;
  busy_until_us_ = busy_until;
  settle();
}

uint64_t Ec::busy_after_write(bool data_in_flash_mode) {
  if (data_in_flash_mode) {
    ++flash_data_bytes_;
    if (faults_.stall_from_byte != 0 && flash_data_bytes_ == faults_.stall_from_byte) {
      if (faults_.stall_us != 0) ++stall_hits_;
      return faults_.stall_us;
    }
  }
  if (faults_.slow_us != 0) ++slow_hits_;
  return faults_.slow_us;
}

void Ec::settle() {
  if (!input_full_ || busy_until_us_ == std::numeric_limits<uint64_t>::max() ||
      clock_.now_us() < busy_until_us_) {
    return;
  }
  input_full_ = false;
  take(input_byte_, input_is_command_);
}

void Ec::take(uint8_t byte, bool command) {
  if (mode_ == Mode::Flash) {
    if (command) {
      flash_command_byte(byte);
    } else {
      flash_data(byte);
    }
  } else if (command) {
    normal_command(byte);
  } else {
    normal_data(byte);
  }
}

void Ec::normal_command(uint8_t byte) {
  // A new command abandons whatever the host left unread or unfinished.
  output_.clear();
  pending_ = Pending::None;
  switch (byte) {
    case EC_CMD_READ_RAM:
      pending_ = Pending::RamAddress;
      break;
    case EC_CMD_GET_PROJECT:
      answer(project_);
      break;
    case EC_CMD_GET_VERSION:
      answer(version_);
      break;
    case EC_CMD_QUERY_ID:
      answer_byte(maker_code_);
      break;
    case EC_CMD_SHUTDOWN:
      if (power_handler_) power_handler_(PowerRequest::Shutdown);
      break;
    case EC_CMD_COLD_BOOT:
      pending_ = Pending::ColdBootParameters;
      cold_boot_bytes_ = 0;
      break;
    case EC_CMD_ENTER_FLASH:
      mode_ = Mode::Flash;
      break;
    default:
      note(EcLogEntry::Kind::Unexpected, byte, true);
      break;
  }
}

void Ec::normal_data(uint8_t byte) {
  switch (pending_) {
    case Pending::RamAddress:
      pending_ = Pending::None;
      answer_byte(ram_[byte]);
      return;
    case Pending::ColdBootParameters: {
      const uint8_t expected = cold_boot_bytes_ == 0 ? EC_COLD_BOOT_FIRST : EC_COLD_BOOT_SECOND;
      if (byte != expected) {
        pending_ = Pending::None;
        note(EcLogEntry::Kind::Unexpected, byte, false);
        return;
      }
      if (++cold_boot_bytes_ == 2) {
        pending_ = Pending::None;
        if (power_handler_) power_handler_(PowerRequest::ColdBoot);
      }
      return;
    }
    default:
      note(EcLogEntry::Kind::Unexpected, byte, false);
      return;
  }
}

void Ec::flash_command_byte(uint8_t byte) {
  if (pending_ == Pending::Frame) {
    frame_[frame_length_++] = byte;
    if (frame_length_ == frame_expected_) {
      pending_ = Pending::None;
      flash_frame_complete();
    }
    return;
  }
  // A new frame ends any read or program stream in progress.
  output_.clear();
  reading_ = false;
  programming_ = false;
  signature_bytes_left_ = 0;
  switch (byte) {
    case FLASH_OP_ERASE:
    case FLASH_OP_PROGRAM:
    case FLASH_OP_READ:
      pending_ = Pending::Frame;
      frame_[0] = byte;
      frame_length_ = 1;
      frame_expected_ = flash_frame_length(byte);
      break;
    case FLASH_OP_QUERY_ID:
      answer_byte(maker_code_);
      break;
    case FLASH_OP_PROGRAM_SIGNATURE:
      programming_ = true;
      program_address_ = 0;
      signature_bytes_left_ = EC_FLASH_SIGNATURE_SIZE;
      break;
    case FLASH_OP_EXIT_FLASH:
      mode_ = Mode::Normal;
      break;
    default:
      note(EcLogEntry::Kind::Unexpected, byte, true);
      break;
  }
}

void Ec::flash_frame_complete() {
  const uint32_t block = frame_[frame_[0] == FLASH_OP_READ ? 1 : 2];
  const uint32_t block_start = block * EC_FLASH_BLOCK_SIZE;
  switch (frame_[0]) {
    case FLASH_OP_ERASE:
      if (frame_[1] != SPI_BLOCK_ERASE || block_start >= config_.flash_size) {
        note(EcLogEntry::Kind::Ignored, frame_[0], true);
        return;
      }
      ++erase_count_;
      if (block == 0 && !erase_exact_block_) {
        erase_range(0, config_.flash_size);
      } else {
        erase_range(block_start, EC_FLASH_BLOCK_SIZE);
      }
      return;
    case FLASH_OP_PROGRAM:
      if ((frame_[1] != SPI_PAGE_PROGRAM && frame_[1] != SPI_AAI_WORD_PROGRAM) ||
          block_start >= config_.flash_size) {
        note(EcLogEntry::Kind::Ignored, frame_[0], true);
        return;
      }
      programming_ = true;
      program_address_ = block_start | (uint32_t{frame_[3]} << 8) | frame_[4];
      if (block == 0) ++block0_program_frames_;
      return;
    case FLASH_OP_READ:
      reading_ = true;
      read_address_ = block_start % config_.flash_size;
      return;
    default:
      return;
  }
}

void Ec::flash_data(uint8_t byte) {
  if (!programming_ || program_address_ >= config_.flash_size) {
    note(EcLogEntry::Kind::Unexpected, byte, false);
    return;
  }
  // NOR flash: programming can only clear bits.
  flash_[program_address_] =
      static_cast<uint8_t>(flash_[program_address_] & byte &
                           ~stuck_mask(program_address_, flash_[program_address_] & byte));
  ++program_address_;
  if (signature_bytes_left_ != 0 && --signature_bytes_left_ == 0) programming_ = false;
}

void Ec::answer(const std::string& text) {
  for (char c : text)
    output_.push_back(static_cast<uint8_t>(c));
  output_.push_back('$');
}

void Ec::answer_byte(uint8_t byte) {
  output_.push_back(byte);
}

uint8_t Ec::flash_read_byte(uint32_t address) {
  // Bad reads added since the last read start with no passes used; the others keep theirs.
  if (bad_read_counts_.size() != faults_.bad_reads.size()) {
    bad_read_counts_.resize(faults_.bad_reads.size(), 0);
  }
  for (size_t i = 0; i < faults_.bad_reads.size(); ++i) {
    const auto& bad = faults_.bad_reads[i];
    if (bad.address == address && bad_read_counts_[i] < bad.passes) {
      ++bad_read_counts_[i];
      return bad.value;
    }
  }
  // Stuck bits read as 0.
  return static_cast<uint8_t>(flash_[address] & ~stuck_mask(address, flash_[address]));
}

void Ec::erase_range(uint32_t first, uint32_t count) {
  const uint32_t end = std::min(config_.flash_size, first + count);
  for (uint32_t address = first; address < end; ++address) {
    flash_[address] = static_cast<uint8_t>(0xFF & ~stuck_mask(address, 0xFF));
  }
}

uint8_t Ec::stuck_mask(uint32_t address, uint8_t would_set) {
  // Stuck faults added since the last look start with no hits; the others keep theirs.
  if (stuck_hits_.size() != faults_.stuck.size()) stuck_hits_.resize(faults_.stuck.size(), 0);
  uint8_t mask = 0;
  for (size_t i = 0; i < faults_.stuck.size(); ++i) {
    const auto& stuck = faults_.stuck[i];
    if (stuck.address != address) continue;
    mask = static_cast<uint8_t>(mask | stuck.mask);
    if ((stuck.mask & would_set) != 0) ++stuck_hits_[i];
  }
  return mask;
}

EcFaultHits Ec::fault_hits() const {
  EcFaultHits hits{.stall = stall_hits_,
                   .slow = slow_hits_,
                   .mute = mute_hits_,
                   .bad_reads = {bad_read_counts_.begin(), bad_read_counts_.end()},
                   .stuck = stuck_hits_};
  hits.bad_reads.resize(faults_.bad_reads.size(), 0);
  hits.stuck.resize(faults_.stuck.size(), 0);
  return hits;
}

void Ec::note(EcLogEntry::Kind kind, uint8_t byte, bool command) {
  log_.push_back(
      {.kind = kind, .byte = byte, .on_command_port = command, .time_us = clock_.now_us()});
}

}  // namespace sim
