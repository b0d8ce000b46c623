#include "sim/trace_decoder.h"

#include <cstdio>
#include <map>
#include <optional>

namespace sim {

const char* ec_command_name(uint8_t byte) {
  switch (byte) {
    case 0x04:
      return "QUERY_ID";
    case 0x80:
      return "READ_RAM";
    case 0x92:
      return "GET_PROJECT";
    case 0x93:
      return "GET_VERSION";
    case 0x95:
      return "SHUTDOWN";
    case 0x97:
      return "COLD_BOOT";
    case 0xDC:
      return "ENTER_FLASH";
    default:
      return "UNKNOWN";
  }
}

const char* flash_op_name(uint8_t byte) {
  switch (byte) {
    case 0x01:
      return "ERASE";
    case 0x02:
      return "PROGRAM";
    case 0x03:
      return "READ";
    case 0x04:
      return "QUERY_ID";
    case 0x06:
      return "PROGRAM_SIGNATURE";
    case 0xFE:
      return "EXIT_FLASH";
    default:
      return "UNKNOWN";
  }
}

const char* kbc_command_name(uint8_t byte) {
  switch (byte) {
    case 0xA7:
      return "DISABLE_AUX";
    case 0xA8:
      return "ENABLE_AUX";
    case 0xAD:
      return "DISABLE_KEYBOARD";
    case 0xAE:
      return "ENABLE_KEYBOARD";
    case 0xD4:
      return "WRITE_AUX";
    default:
      return "UNKNOWN";
  }
}

namespace {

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
    const Wait wait{count, count > 0 && ((last & awaited_mask) != 0) != awaited_set};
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
      const Wait wait = polls_.take(0x02, false);  // writes wait for IBF clear
      if (access.port == command_port_) {
        flush(out);
        command(access.time_us, byte, wait.note(), out);
      } else {
        run_add(access.time_us, true, byte, wait, out);
      }
    } else {
      const Wait wait = polls_.take(0x01, true);  // reads wait for OBF set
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
      if (byte == 0xDC) {  // a new flash session: its attempts count from 1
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
    const size_t length = op == 0x01 || op == 0x02 ? 5 : op == 0x03 ? 2 : 1;
    if (frame_.size() < length) return;
    std::string text = "frame " + std::string(flash_op_name(op));
    last_op_ = op;
    switch (op) {
      case 0x01:
        erased(frame_[2]);
        text += " block " + std::to_string(frame_[2]);
        if (frame_[1] != 0xD8) text += " instruction " + hex(frame_[1], 2);
        break;
      case 0x02:
        flash_address_ = (uint32_t{frame_[2]} << 16) | (uint32_t{frame_[3]} << 8) | frame_[4];
        text += " block " + std::to_string(frame_[2]) + " instruction " + hex(frame_[1], 2) +
                " address " + hex(flash_address_, 6);
        break;
      case 0x03:
        flash_address_ = uint32_t{frame_[1]} << 16;
        read_attempt_ = attempts_[frame_[1]];
        text += " block " + std::to_string(frame_[1]);
        break;
      case 0x06:
        flash_address_ = 0;
        break;
      case 0x04:
      case 0xFE:
        break;
      default:
        text = "flash byte " + hex(op, 2) + " (not a frame)";
        break;
    }
    if (op == 0xFE) flash_mode_ = false;
    emit(frame_time_, text + frame_wait_, out);
    frame_.clear();
  }

  void erased(uint8_t block) {
    ++attempts_[block];
    const size_t first = size_t{block} << 16;
    for (size_t a = first; a < first + BLOCK_SIZE && a < programmed_.size(); ++a)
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
    if (write && last_op_ == 0x02) {
      if (flash_address_ >= programmed_.size()) programmed_.resize(flash_address_ + 1, -1);
      programmed_[flash_address_] = byte;
    } else if (!write && last_op_ == 0x03) {
      const int wrote = programmed(flash_address_);
      if (wrote < 0 || wrote == byte) return;
      if (verify_.differing == 0) {
        verify_ = {0, flash_address_, static_cast<uint8_t>(wrote), byte, read_attempt_};
      }
      ++verify_.differing;
    }
  }

  static constexpr size_t BLOCK_SIZE = 0x10000;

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
    if (access.port == 0x64 && access.direction == Direction::In) {
      polls_.add(access);
      return;
    }
    if (access.direction == Direction::In) {
      const std::string wait = polls_.take(0x01, true).note();
      out.push_back({access.time_us, "KBC read " + hex(byte, 2) + wait});
      return;
    }
    const std::string wait = polls_.take(0x02, false).note();
    if (access.port == 0x64) {
      to_aux_ = byte == 0xD4;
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
  EcDecoder ec1("EC1", 0x62, 0x66, options.attempt_limit);
  EcDecoder ec2("EC2", 0x68, 0x6C, options.attempt_limit);
  KbcDecoder kbc;
  for (const PortAccess& access : record) {
    // A run of data bytes ends when anything else happens on the machine.
    if (!ec1.owns(access.port)) ec1.flush(out);
    if (!ec2.owns(access.port)) ec2.flush(out);
    if (ec1.owns(access.port)) {
      ec1.feed(access, out);
    } else if (ec2.owns(access.port)) {
      ec2.feed(access, out);
    } else if (access.port == 0x60 || access.port == 0x64) {
      kbc.feed(access, out);
    } else if ((access.port == 0x21 || access.port == 0xA1) && access.direction == Direction::Out) {
      out.push_back({access.time_us, std::string(access.port == 0x21 ? "PIC1" : "PIC2") + " mask " +
                                         hex(access.value, 2)});
    } else if (access.port == 0x21 || access.port == 0xA1) {
      continue;  // reading a mask before changing one bit says nothing new
    } else if (access.port == 0xCF8 && access.direction == Direction::Out) {
      const uint32_t a = access.value;
      char where[64];
      std::snprintf(where, sizeof where, " (%02X:%02X.%X register 0x%02X)", (a >> 16) & 0xFF,
                    (a >> 11) & 0x1F, (a >> 8) & 0x7, a & 0xFC);
      out.push_back({access.time_us, "PCI address " + hex(a, 8) + where});
    } else if (access.port >= 0xCFC && access.port <= 0xCFF) {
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
