#include "apps/ecsim/machine_setup.h"

#include <array>
#include <cctype>
#include <limits>

namespace ecsim {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

std::string bad(const std::string& fault, const std::string& why) {
  return "--fault '" + fault + "': " + why;
}

std::optional<uint64_t> number_or(const std::string& text, const char* word, uint64_t value) {
  if (text == word) return value;
  return parse_number(text);
}

std::optional<std::string> apply_ec_fault(sim::Ec& ec, const std::string& fault,
                                          const std::string& name, const std::string& value,
                                          bool has_value) {
  sim::EcFaults& faults = ec.faults();
  const auto fields = split(value, ':');
  if (name == "mute" || name == "slow" || name == "stall" || name == "bad-read" ||
      name == "stuck") {
    if ((name == "mute") == has_value) {
      return bad(fault, name == "mute" ? "takes no value" : "needs a value");
    }
  }
  if (name == "mute") {
    faults.mute = true;
  } else if (name == "slow") {
    const auto us = parse_number(value);
    if (!us) return bad(fault, "expected ecN.slow=MICROSECONDS");
    faults.slow_us = *us;
  } else if (name == "stall") {
    const auto byte = fields.size() == 2 ? parse_number(fields[0]) : std::nullopt;
    const auto ms = fields.size() == 2 ? number_or(fields[1], "forever", 0) : std::nullopt;
    if (!byte || !ms || *byte == 0)
      return bad(fault, "expected ecN.stall=BYTE:MS (BYTE from 1, MS or forever)");
    faults.stall_from_byte = *byte;
    faults.stall_us = fields[1] == "forever" ? std::numeric_limits<uint64_t>::max() : *ms * 1000;
  } else if (name == "bad-read") {
    const auto address = fields.size() == 3 ? parse_number(fields[0]) : std::nullopt;
    const auto byte = fields.size() == 3 ? parse_number(fields[1]) : std::nullopt;
    const auto passes = fields.size() == 3
                            ? number_or(fields[2], "all", std::numeric_limits<uint32_t>::max())
                            : std::nullopt;
    if (!address || !byte || !passes || *byte > 0xFF || *address >= ec.config().flash_size ||
        *passes > std::numeric_limits<uint32_t>::max()) {
      return bad(fault, "expected ecN.bad-read=ADDR:VALUE:PASSES (PASSES a number or all)");
    }
    faults.bad_reads.push_back({static_cast<uint32_t>(*address), static_cast<uint8_t>(*byte),
                                static_cast<uint32_t>(*passes)});
  } else if (name == "stuck") {
    const auto address = fields.size() == 2 ? parse_number(fields[0]) : std::nullopt;
    const auto mask = fields.size() == 2 ? parse_number(fields[1]) : std::nullopt;
    if (!address || !mask || *mask > 0xFF || *address >= ec.config().flash_size) {
      return bad(fault, "expected ecN.stuck=ADDR:MASK");
    }
    faults.stuck.push_back({static_cast<uint32_t>(*address), static_cast<uint8_t>(*mask)});
  } else {
    return bad(fault, "unknown EC fault '" + name + "' (stall, bad-read, stuck, mute, slow)");
  }
  return std::nullopt;
}

// NAME or NAME:AFTER (AFTER bytes go through before the failure; 0 without it). False when
// AFTER is not a number or NAME is empty.
bool split_name_after(const std::string& value, std::string* name, uint64_t* after) {
  const auto colon = value.rfind(':');
  *name = value;
  *after = 0;
  if (colon == std::string::npos) return true;
  const auto number = parse_number(value.substr(colon + 1));
  if (!number || colon == 0) return false;
  *name = value.substr(0, colon);
  *after = *number;
  return true;
}

std::optional<std::string> apply_file_fault(sim::FileFaults& faults, const std::string& fault,
                                            const std::string& name, const std::string& value) {
  if (value.empty()) return bad(fault, "needs a file name or *");
  if (name == "open-fails") {
    faults.open_fails = value;
  } else if (name == "read-fails") {
    if (!split_name_after(value, &faults.read_fails, &faults.read_fails_after))
      return bad(fault, "expected file.read-fails=NAME[:AFTER]");
  } else if (name == "create-fails") {
    faults.create_fails = value;
  } else if (name == "write-fails") {
    if (!split_name_after(value, &faults.write_fails, &faults.write_fails_after))
      return bad(fault, "expected file.write-fails=NAME[:AFTER]");
  } else if (name == "close-fails") {
    faults.close_fails = value;
  } else {
    return bad(fault, "unknown file fault '" + name +
                          "' (open-fails, read-fails, create-fails, write-fails, close-fails)");
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> parse_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int base = 10;
  size_t start = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  uint64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (value > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(digit)) /
                    static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

std::optional<std::string> apply_fault(sim::Machine& machine, const std::string& fault) {
  const auto equals = fault.find('=');
  const bool has_value = equals != std::string::npos;
  const std::string key = fault.substr(0, equals);
  const std::string value = has_value ? fault.substr(equals + 1) : "";
  const auto dot = key.find('.');
  if (dot == std::string::npos) return bad(fault, "expected DEVICE.FAULT[=VALUE]");
  const std::string device = key.substr(0, dot);
  const std::string name = key.substr(dot + 1);
  if (device == "ec1") return apply_ec_fault(machine.ec1(), fault, name, value, has_value);
  if (device == "ec2") return apply_ec_fault(machine.ec2(), fault, name, value, has_value);
  if (device == "kbc") {
    if (has_value) return bad(fault, "takes no value");
    if (name == "dead") {
      machine.kbc().set_dead(true);
    } else if (name == "silent") {
      machine.kbc().set_keyboard_silent(true);
      machine.kbc().set_aux_silent(true);
    } else {
      return bad(fault, "unknown keyboard-controller fault '" + name + "' (dead, silent)");
    }
    return std::nullopt;
  }
  if (device == "mem") {
    const auto n = parse_number(value);
    if (name != "fail" || !n || *n == 0) return bad(fault, "expected mem.fail=N (N from 1)");
    machine.memory().fail_request(*n);
    return std::nullopt;
  }
  if (device == "file") return apply_file_fault(machine.files().faults(), fault, name, value);
  return bad(fault, "unknown device '" + device + "' (ec1, ec2, kbc, mem, file)");
}

std::optional<uint8_t> scan_code_for(char c) {
  // US layout, set 1: each row of keys in order, shifted and unshifted alike.
  struct Row {
    uint8_t first;
    const char* plain;
    const char* shifted;
  };
  static const Row ROWS[] = {
      {0x02, "1234567890-=", "!@#$%^&*()_+"},
      {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
      {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
      {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
  };
  for (const Row& row : ROWS) {
    for (uint8_t i = 0; row.plain[i] != '\0'; ++i) {
      if (c == row.plain[i] || c == row.shifted[i]) return static_cast<uint8_t>(row.first + i);
    }
  }
  if (c == ' ') return 0x39;
  if (c == '\r' || c == '\n') return 0x1C;
  if (c == 0x1B) return 0x01;
  if (c == '\t') return 0x0F;
  if (c == 0x7F || c == '\b') return 0x0E;
  return std::nullopt;
}

KeyList parse_keys(const std::string& list) {
  KeyList keys;
  for (const std::string& key : split(list, ',')) {
    std::string lower;
    for (char c : key)
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::optional<uint8_t> code;
    if (lower == "enter" || lower == "return") {
      code = 0x1C;
    } else if (lower == "esc" || lower == "escape") {
      code = 0x01;
    } else if (lower == "space") {
      code = 0x39;
    } else if (key.size() == 1) {
      code = scan_code_for(key[0]);
    }
    if (!code) {
      keys.error = "--keys: unknown key '" + key + "' (y, n, enter, esc, space or one character)";
      return keys;
    }
    keys.scan_codes.push_back(*code);
  }
  return keys;
}

uint32_t crc32(const std::vector<uint8_t>& data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : data)
    crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace ecsim
