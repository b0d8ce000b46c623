#include "sim/trace_decoder.h"

#include <cstdio>
#include <map>
#include <optional>

#include "sim/ec_protocol.h"
#include "sim/kbc_protocol.h"
#include "sim/pci.h"
#include "sim/pic.h"

namespace sim {

namespace {

// Names of the bytes, for the events.
const char* ec_command_name(uint8_t byte) {
  switch (byte) {
    case EC_CMD_QUERY_ID:
      return "QUERY_ID";
    case EC_CMD_READ_RAM:
      return "READ_RAM";
    case EC_CMD_GET_PROJECT:
      return "GET_PROJECT";
    case EC_CMD_GET_VERSION:
      return "GET_VERSION";
    case EC_CMD_SHUTDOWN:
      return "SHUTDOWN";
    case EC_CMD_COLD_BOOT:
      return "COLD_BOOT";
    case EC_CMD_ENTER_FLASH:
      return "ENTER_FLASH";
    default:
      return "UNKNOWN";
  }
}

const char* flash_op_name(uint8_t byte) {
  switch (byte) {
    case FLASH_OP_ERASE:
      return "ERASE";
    case FLASH_OP_PROGRAM:
      return "PROGRAM";
    case FLASH_OP_READ:
      return "READ";
    case FLASH_OP_QUERY_ID:
      return "QUERY_ID";
    case FLASH_OP_PROGRAM_SIGNATURE:
      return "PROGRAM_SIGNATURE";
    case FLASH_OP_EXIT_FLASH:
      return "EXIT_FLASH";
    default:
      return "UNKNOWN";
  }
}

const char* kbc_command_name(uint8_t byte) {
  switch (byte) {
    case KBC_CMD_DISABLE_AUX:
      return "DISABLE_AUX";
    case KBC_CMD_ENABLE_AUX:
      return "ENABLE_AUX";
    case KBC_CMD_DISABLE_KEYBOARD:
      return "DISABLE_KEYBOARD";
    case KBC_CMD_ENABLE_KEYBOARD:
      return "ENABLE_KEYBOARD";
    case KBC_CMD_WRITE_AUX:
      return "WRITE_AUX";
    default:
      return "UNKNOWN";
  }
}

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// "1 byte", "2 bytes".
std::string count_of(uint64_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// Status polls since the last event of a device, and what the last one showed.
struct Wait {
  uint64_t polls = 0;
  bool ran_out = false;  // the awaited bit never came; the access went ahead anyway

  std::string note() const {
    std::string text;
    if (polls > 1) text = " after " + std::to_string(polls) + " polls";
    if (ran_out) text += " [wait ran out]";
    return text;
  }
};

struct Polls {
  uint64_t count = 0;
  uint8_t last = 0;

  void add(const PortAccess& access) {
    count += access.repeat;
    last = static_cast<uint8_t>(access.value);
  }
  Wait take(uint8_t awaited_mask, bool awaited_set) {
    const Wait wait{.polls = count,
                    .ran_out = count > 0 && ((last & awaited_mask) != 0) != awaited_set};
    count = 0;
    return wait;
  }
};

class EcDecoder {
 public:
  EcDecoder(const char* name, uint16_t data_port, uint16_t command_port, uint32_t attempt_limit)
      : name_(name),
        data_port_(data_port),
        command_port_(command_port),
        attempt_limit_(attempt_limit) {}

  bool owns(uint16_t port) const { return port == data_port_ || port == command_port_; }

  void feed(const PortAccess& access, std::vector<TraceEvent>& out) {
    if (access.port == command_port_ && access.direction == Direction::In) {
      polls_.add(access);
      return;
    }
    const auto byte = static_cast<uint8_t>(access.value);
    if (access.direction == Direction::Out) {
      const Wait wait = polls_.take(EC_STATUS_IBF, false);  // writes wait for IBF clear
      if (access.port == command_port_) {
        flush(out);
        command(access.time_us, byte, wait.note(), out);
      } else {
        run_add(access.time_us, true, byte, wait, out);
      }
    } else {
      const Wait wait = polls_.take(EC_STATUS_OBF, true);  // reads wait for OBF set
      for (uint32_t i = 0; i < access.repeat; ++i) {
        run_add(access.time_us, false, byte, i == 0 ? wait : Wait{}, out);
      }
    }
  }

  // Ends the run of data bytes; `verify_done` unless only a wait that ran out splits it.
  void flush(std::vector<TraceEvent>& out, bool verify_done = true) {
    if (run_count_ == 0) return;
    std::string text = std::string(name_) + " ";
    if (run_flash_) {
      text += count_of(run_count_, run_write_ ? "data byte" : "byte read",
                       run_write_ ? "data bytes" : "bytes read");
      text += run_write_ ? " to " : " from ";
      text += std::string(name_) + " flash " + hex(run_start_, 6) + "-" +
              hex(run_start_ + static_cast<uint32_t>(run_count_) - 1, 6);
    } else {
      text += count_of(run_count_, run_write_ ? "data byte" : "byte read",
                       run_write_ ? "data bytes" : "bytes read");
      text += ": " + run_text_ + (run_cut_ ? "…" : "");
    }
    if (run_polls_ > run_count_) text += " after " + std::to_string(run_polls_) + " polls";
    if (run_ran_out_) text += " [wait ran out]";
    out.push_back({run_time_, text});
    run_count_ = 0;
    run_polls_ = 0;
    run_ran_out_ = false;
    run_cut_ = false;
    run_text_.clear();
    if (!verify_done) return;
    if (verify_.differing != 0) report_verify(out);
    verify_ = {};
  }

 private:
  // The bytes a verify read that differ from the bytes programmed since the block's erase.
  struct Verify {
    uint64_t differing = 0;
    uint32_t first_address = 0;
    uint8_t wrote = 0;
    uint8_t read = 0;
    uint32_t attempt = 0;  // 0: no erase of the block seen
  };

  void emit(uint64_t time, const std::string& text, std::vector<TraceEvent>& out) {
    out.push_back({time, std::string(name_) + " " + text});
  }

  void report_verify(std::vector<TraceEvent>& out) {
    char text[128];
    std::snprintf(text, sizeof text, "verify differs at 0x%06X: wrote %02X, read %02X; ",
                  verify_.first_address, verify_.wrote, verify_.read);
    std::string attempt;
    if (verify_.attempt != 0) {
      attempt = "attempt " + std::to_string(verify_.attempt);
      if (attempt_limit_ != 0) attempt += "/" + std::to_string(attempt_limit_);
      attempt += ": ";
    }
    emit(run_time_, attempt + text + count_of(verify_.differing, "byte differs", "bytes differ"),
         out);
  }

  // The byte programmed at `address` since its block was erased, or -1.
  int programmed(uint32_t address) const {
    return address < programmed_.size() ? programmed_[address] : -1;
  }

  void command(uint64_t time, uint8_t byte, const std::string& wait, std::vector<TraceEvent>& out) {
    if (!flash_mode_) {
      emit(time, "cmd " + hex(byte, 2) + " " + ec_command_name(byte) + wait, out);
      if (byte == EC_CMD_ENTER_FLASH) {  // flash mode again: its attempts count from 1 anew
        flash_mode_ = true;
        attempts_.clear();
        programmed_.clear();
      }
      return;
    }
    if (frame_.empty()) {
      frame_time_ = time;
      frame_wait_ = wait;
    } else if (!wait.empty()) {
      frame_wait_ += wait;
    }
    frame_.push_back(byte);
    const uint8_t op = frame_[0];
    if (frame_.size() < flash_frame_length(op)) return;
    std::string text = "frame " + std::string(flash_op_name(op));
    last_op_ = op;
    switch (op) {
      case FLASH_OP_ERASE:
        erased(frame_[2]);
        text += " block " + std::to_string(frame_[2]);
        if (frame_[1] != SPI_BLOCK_ERASE) text += " instruction " + hex(frame_[1], 2);
        break;
      case FLASH_OP_PROGRAM:
        flash_address_ = (uint32_t{frame_[2]} << 16) | (uint32_t{frame_[3]} << 8) | frame_[4];
        text += " block " + std::to_string(frame_[2]) + " instruction " + hex(frame_[1], 2) +
                " address " + hex(flash_address_, 6);
        break;
      case FLASH_OP_READ:
        flash_address_ = uint32_t{frame_[1]} * EC_FLASH_BLOCK_SIZE;
        read_attempt_ = attempts_[frame_[1]];
        text += " block " + std::to_string(frame_[1]);
        break;
      case FLASH_OP_PROGRAM_SIGNATURE:
        flash_address_ = 0;
        break;
      case FLASH_OP_QUERY_ID:
      case FLASH_OP_EXIT_FLASH:
        break;
      default:
        text = "flash byte " + hex(op, 2) + " (not a frame)";
        break;
    }
    if (op == FLASH_OP_EXIT_FLASH) flash_mode_ = false;
    emit(frame_time_, text + frame_wait_, out);
    frame_.clear();
  }

  void erased(uint8_t block) {
    ++attempts_[block];
    const size_t first = size_t{block} * EC_FLASH_BLOCK_SIZE;
    for (size_t a = first; a < first + EC_FLASH_BLOCK_SIZE && a < programmed_.size(); ++a)
      programmed_[a] = -1;
  }

  void run_add(uint64_t time, bool write, uint8_t byte, const Wait& wait,
               std::vector<TraceEvent>& out) {
    if (run_count_ != 0 && (run_write_ != write || run_flash_ != flash_mode_)) flush(out);
    if (run_count_ == 0) {
      run_time_ = time;
      run_write_ = write;
      run_flash_ = flash_mode_;
      run_start_ = flash_address_;
    }
    ++run_count_;
    run_polls_ += wait.polls;
    if (flash_mode_) {
      note_flash_byte(write, byte);
      ++flash_address_;
    } else if (run_text_.size() < 64) {
      if (byte >= 0x20 && byte < 0x7F) {
        run_text_ += static_cast<char>(byte);
      } else {
        run_text_ += '<';
        run_text_ += hex(byte, 2);
        run_text_ += '>';
      }
    } else {
      run_cut_ = true;
    }
    if (wait.ran_out) {  // each wait that ran out is an event of its own
      run_ran_out_ = true;
      flush(out, false);
    }
  }

  // Remembers what a PROGRAM writes and compares what a READ gives back with it.
  void note_flash_byte(bool write, uint8_t byte) {
    if (write && last_op_ == FLASH_OP_PROGRAM) {
      if (flash_address_ >= programmed_.size()) programmed_.resize(flash_address_ + 1, -1);
      programmed_[flash_address_] = byte;
    } else if (!write && last_op_ == FLASH_OP_READ) {
      const int wrote = programmed(flash_address_);
      if (wrote < 0 || wrote == byte) return;
      if (verify_.differing == 0) {
        verify_ = {.differing = 0,
                   .first_address = flash_address_,
                   .wrote = static_cast<uint8_t>(wrote),
                   .read = byte,
                   .attempt = read_attempt_};
      }
      ++verify_.differing;
    }
  }

  const char* name_;
  uint16_t data_port_;
  uint16_t command_port_;
  uint32_t attempt_limit_;
  bool flash_mode_ = false;
  Polls polls_;
  std::vector<uint8_t> frame_;
  uint64_t frame_time_ = 0;
  std::string frame_wait_;
  uint32_t flash_address_ = 0;

  uint64_t run_count_ = 0;
  uint64_t run_time_ = 0;
  bool run_write_ = false;
  bool run_flash_ = false;
  uint32_t run_start_ = 0;
  uint64_t run_polls_ = 0;
  bool run_ran_out_ = false;
  bool run_cut_ = false;
  std::string run_text_;

  uint8_t last_op_ = 0;                   // the last flash frame, which the data bytes belong to
  std::map<uint8_t, uint32_t> attempts_;  // erases of each block
  std::vector<int16_t> programmed_;       // by address: the byte programmed since the erase, or -1
  uint32_t read_attempt_ = 0;
  Verify verify_;
};

class KbcDecoder {
 public:
  void feed(const PortAccess& access, std::vector<TraceEvent>& out) {
    const auto byte = static_cast<uint8_t>(access.value);
    if (access.port == KBC_COMMAND_PORT && access.direction == Direction::In) {
      polls_.add(access);
      return;
    }
    if (access.direction == Direction::In) {
      const std::string wait = polls_.take(KBC_STATUS_OBF, true).note();
      out.push_back({access.time_us, "KBC read " + hex(byte, 2) + wait});
      return;
    }
    const std::string wait = polls_.take(KBC_STATUS_IBF, false).note();
    if (access.port == KBC_COMMAND_PORT) {
      to_aux_ = byte == KBC_CMD_WRITE_AUX;
      out.push_back(
          {access.time_us, "KBC cmd " + hex(byte, 2) + " " + kbc_command_name(byte) + wait});
    } else {
      out.push_back({access.time_us,
                     "KBC data " + hex(byte, 2) + (to_aux_ ? " to aux" : " to keyboard") + wait});
      to_aux_ = false;
    }
  }

 private:
  Polls polls_;
  bool to_aux_ = false;
};

std::string plain_access(const PortAccess& access) {
  const int digits = static_cast<int>(access.width) / 4;
  std::string text =
      "port " + hex(access.port, 4) + (access.direction == Direction::In ? " in" : " out") +
      std::to_string(static_cast<int>(access.width)) + " " + hex(access.value, digits);
  if (access.repeat > 1) text += " x" + std::to_string(access.repeat);
  return text;
}

}  // namespace

std::string format_raw_access(const PortAccess& access) {
  const int digits = static_cast<int>(access.width) / 4;
  std::string line = std::to_string(access.time_us) +
                     (access.direction == Direction::In ? " in " : " out ") +
                     std::to_string(static_cast<int>(access.width)) + " " + hex(access.port, 4) +
                     " " + hex(access.value, digits);
  return line;
}

std::vector<TraceEvent> decode_trace(const std::vector<PortAccess>& record,
                                     const DecodeOptions& options) {
  std::vector<TraceEvent> out;
  EcDecoder ec1("EC1", EC_MAIN_DATA_PORT, EC_MAIN_COMMAND_PORT, options.attempt_limit);
  EcDecoder ec2("EC2", EC_SECOND_DATA_PORT, EC_SECOND_COMMAND_PORT, options.attempt_limit);
  KbcDecoder kbc;
  for (const PortAccess& access : record) {
    const bool is_pic_mask =
        access.port == PIC_MASTER_MASK_PORT || access.port == PIC_SLAVE_MASK_PORT;
    // A run of data bytes ends when anything else happens on the machine.
    if (!ec1.owns(access.port)) ec1.flush(out);
    if (!ec2.owns(access.port)) ec2.flush(out);
    if (ec1.owns(access.port)) {
      ec1.feed(access, out);
    } else if (ec2.owns(access.port)) {
      ec2.feed(access, out);
    } else if (access.port == KBC_DATA_PORT || access.port == KBC_COMMAND_PORT) {
      kbc.feed(access, out);
    } else if (is_pic_mask && access.direction == Direction::Out) {
      out.push_back(
          {access.time_us, std::string(access.port == PIC_MASTER_MASK_PORT ? "PIC1" : "PIC2") +
                               " mask " + hex(access.value, 2)});
    } else if (is_pic_mask) {
      continue;  // reading a mask before changing one bit says nothing new
    } else if (access.port == PCI_CONFIG_ADDRESS_PORT && access.direction == Direction::Out) {
      const uint32_t a = access.value;
      char where[64];
      std::snprintf(where, sizeof where, " (%02X:%02X.%X register 0x%02X)", (a >> 16) & 0xFF,
                    (a >> 11) & 0x1F, (a >> 8) & 0x7, a & 0xFC);
      out.push_back({access.time_us, "PCI address " + hex(a, 8) + where});
    } else if (access.port >= PCI_CONFIG_DATA_PORT && access.port <= PCI_CONFIG_DATA_PORT + 3) {
      out.push_back({access.time_us, std::string("PCI ") +
                                         (access.direction == Direction::In ? "read" : "write") +
                                         std::to_string(static_cast<int>(access.width)) + " " +
                                         hex(access.value, static_cast<int>(access.width) / 4)});
    } else {
      out.push_back({access.time_us, plain_access(access)});
    }
  }
  ec1.flush(out);
  ec2.flush(out);
  return out;
}

}  // namespace sim
