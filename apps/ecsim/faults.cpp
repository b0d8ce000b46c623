/*
 * Parses --fault words of the form DEVICE.NAME[=VALUE] and sets the matching fault state on the
 * machine's ECs, keyboard controller, memory or file layer. It then reports how often each fault
 * fired. apply_fault splits a word and hands it to a parser for its device, and apply_faults runs
 * it over the list and rejects a repeated single-setting fault. After the run, faults_fired maps
 * each word back to the machine's hit counters, using the order of repeated address faults to pick
 * their list entries, and describe_faults turns the counts into text.
 */
#include "apps/ecsim/faults.h"

#include <cstddef>
#include <limits>
#include <map>

#include "apps/ecsim/numbers.h"
#include "apps/ecsim/words.h"

namespace ecsim {

namespace {

std::string bad(const std::string& fault, const std::string& why) {
  // Every error quotes the whole word: bad("ec1.slow=x", "why") gives "--fault 'ec1.slow=x': why".
  return "--fault '" + fault + "': " + why;
}

std::optional<uint64_t> number_or(const std::string& text, const char* word, uint64_t value) {
  // The keyword maps to `value` and any other text goes to parse_number. For example,
  // number_or("all", "all", 7) gives 7.
  if (text == word) return value;
  return parse_number(text);
}

std::optional<std::string> apply_ec_fault(sim::Ec& ec, const std::string& fault,
                                          const std::string& name, const std::string& value,
                                          bool has_value) {
  sim::EcFaults& faults = ec.faults();
  // The ':'-separated parts of the value, computed once; each fault kind checks their count
  // itself.
  const auto fields = split(value, ':');
  if (name == "mute" || name == "slow" || name == "stall" || name == "bad-read" ||
      name == "stuck") {
    // Compares two booleans: mute must have no '=', and slow, stall, bad-read and stuck must have
    // one. So "ec1.mute=1" and "ec1.slow" both fail here. Unknown names skip this check and fail
    // at the final else.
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
    // Parts are parsed only when there are exactly two; any other count leaves nullopt, which
    // reaches the single error below. BYTE 0 is rejected.
    const auto byte = fields.size() == 2 ? parse_number(fields[0]) : std::nullopt;
    const auto ms = fields.size() == 2 ? number_or(fields[1], "forever", 0) : std::nullopt;
    if (!byte || !ms || *byte == 0)
      return bad(fault, "expected ecN.stall=BYTE:MS (BYTE from 1, MS or forever)");
    // forever is tested on the text, not on the 0 that number_or returned, and becomes the largest
    // uint64_t. Otherwise MS is scaled to microseconds, and multiply gives nothing when the
    // product does not fit in 64 bits.
    const auto us =
        fields[1] == "forever" ? std::numeric_limits<uint64_t>::max() : multiply(*ms, 1000);
    if (!us) return bad(fault, "MS is too large (use forever for a stall without end)");
    // A second stall would overwrite both fields before apply_faults reports it as given twice.
    faults.stall_from_byte = *byte;
    faults.stall_us = *us;
  } else if (name == "bad-read") {
    const auto address = fields.size() == 3 ? parse_number(fields[0]) : std::nullopt;
    const auto byte = fields.size() == 3 ? parse_number(fields[1]) : std::nullopt;
    // PASSES "all" becomes the largest uint32_t. A larger number is rejected below rather than cut
    // short by the cast.
    const auto passes = fields.size() == 3
                            ? number_or(fields[2], "all", std::numeric_limits<uint32_t>::max())
                            : std::nullopt;
    // ADDR must lie below the EC's configured flash size and VALUE must fit a byte, so the casts
    // below lose nothing.
    if (!address || !byte || !passes || *byte > 0xFF || *address >= ec.config().flash_size ||
        *passes > std::numeric_limits<uint32_t>::max()) {
      return bad(fault, "expected ecN.bad-read=ADDR:VALUE:PASSES (PASSES a number or all)");
    }
    // Each bad-read appends. Its position in the list is the index that fired() later uses for its
    // hit counter.
    faults.bad_reads.push_back({.address = static_cast<uint32_t>(*address),
                                .value = static_cast<uint8_t>(*byte),
                                .passes = static_cast<uint32_t>(*passes)});
  } else if (name == "stuck") {
    const auto address = fields.size() == 2 ? parse_number(fields[0]) : std::nullopt;
    const auto mask = fields.size() == 2 ? parse_number(fields[1]) : std::nullopt;
    // The same range rules as bad-read: the address must be inside the flash and the mask must fit
    // a byte.
    if (!address || !mask || *mask > 0xFF || *address >= ec.config().flash_size) {
      return bad(fault, "expected ecN.stuck=ADDR:MASK");
    }
    faults.stuck.push_back(
        {.address = static_cast<uint32_t>(*address), .mask = static_cast<uint8_t>(*mask)});
  } else {
    return bad(fault, "unknown EC fault '" + name + "' (stall, bad-read, stuck, mute, slow)");
  }
  return std::nullopt;
}

// NAME or NAME:AFTER (AFTER bytes go through before the failure; 0 without it). False when
// AFTER is not a number or NAME is empty.
bool split_name_after(const std::string& value, std::string* name, uint64_t* after) {
  // Splits at the last colon, so "a:b:3" gives name "a:b" with AFTER 3. A word without a colon is
  // a name with AFTER 0.
  const auto colon = value.rfind(':');
  *name = value;
  *after = 0;
  if (colon == std::string::npos) return true;
  const auto number = parse_number(value.substr(colon + 1));
  // colon == 0 is an empty NAME, as in ":5".
  if (!number || colon == 0) return false;
  *name = value.substr(0, colon);
  *after = *number;
  return true;
}

std::optional<std::string> apply_file_fault(sim::FileFaults& faults, const std::string& fault,
                                            const std::string& name, const std::string& value) {
  // A word without '=' and a word ending in '=' both have an empty value, so both fail here.
  if (value.empty()) return bad(fault, "needs a file name or *");
  if (name == "open-fails") {
    faults.open_fails = value;
  } else if (name == "rewind-fails") {
    faults.rewind_fails = value;
  } else if (name == "read-fails") {
    // read-fails and write-fails write the name and its optional count straight into the fault
    // fields.
    if (!split_name_after(value, &faults.read_fails, &faults.read_fails_after))
      return bad(fault, "expected file.read-fails=NAME[:AFTER]");
  } else if (name == "create-fails") {
    faults.create_fails = value;
  } else if (name == "write-fails") {
    if (!split_name_after(value, &faults.write_fails, &faults.write_fails_after))
      return bad(fault, "expected file.write-fails=NAME[:AFTER]");
  } else if (name == "close-fails") {
    faults.close_fails = value;
  } else if (name == "rename-fails") {
    faults.rename_fails = value;
  } else {
    return bad(fault, "unknown file fault '" + name +
                          "' (open-fails, read-fails, rewind-fails, create-fails, write-fails, "
                          "close-fails, rename-fails)");
  }
  return std::nullopt;
}

// The times the fault DEVICE.NAME fired; `index` counts the faults with the same DEVICE.NAME
// given before it (the address faults are kept in that order). Each fault apply_fault takes has
// its counter here.
uint64_t fired(sim::Machine& machine, const std::string& device, const std::string& name,
               size_t index) {
  // Names are not checked again here, since apply_faults accepted each word first. In the EC
  // branch, any name but mute, slow, stall and bad-read reads the stuck list. Any device other
  // than ec1, ec2, kbc and mem reads the file counters.
  if (device == "ec1" || device == "ec2") {
    // A copy of the EC's counters, taken for this lookup only.
    const sim::EcFaultHits hits = (device == "ec1" ? machine.ec1() : machine.ec2()).fault_hits();
    if (name == "mute") return hits.mute;
    if (name == "slow") return hits.slow;
    if (name == "stall") return hits.stall;
    const auto& list = name == "bad-read" ? hits.bad_reads : hits.stuck;
    // An index past the recorded list gives 0 rather than reading out of range.
    return index < list.size() ? list[index] : 0;
  }
  if (device == "kbc") {
    const sim::KbcFaultHits& hits = machine.kbc().fault_hits();
    // kbc.silent sets both the keyboard and aux silences, so its count is their sum.
    return name == "dead" ? hits.dead : hits.keyboard_silent + hits.aux_silent;
  }
  // mem has a single fault, so one counter answers for it.
  if (device == "mem") return machine.memory().failed_by_fault();
  const sim::FileFaultHits& hits = machine.files().fault_hits();
  if (name == "open-fails") return hits.open_fails;
  if (name == "read-fails") return hits.read_fails;
  if (name == "rewind-fails") return hits.rewind_fails;
  if (name == "create-fails") return hits.create_fails;
  if (name == "write-fails") return hits.write_fails;
  if (name == "close-fails") return hits.close_fails;
  return hits.rename_fails;
}

// Faults that name an address: each one given is one more.
bool adds_up(const std::string& key) {
  // Matches on the suffix, so the address faults of both ec1 and ec2 add up.
  return key.ends_with(".bad-read") || key.ends_with(".stuck");
}

}  // namespace

std::optional<std::string> apply_fault(sim::Machine& machine, const std::string& fault) {
  // The word splits at its first '=', so a value may itself hold '='. The key then splits at its
  // first '.', so "ec1.bad-read=0x10:0:all" has device ec1, name bad-read and value "0x10:0:all".
  const auto equals = fault.find('=');
  const bool has_value = equals != std::string::npos;
  const std::string key = fault.substr(0, equals);
  // has_value tells "ec1.mute" apart from "ec1.mute=", which both leave value empty.
  const std::string value = has_value ? fault.substr(equals + 1) : "";
  const auto dot = key.find('.');
  if (dot == std::string::npos) return bad(fault, "expected DEVICE.FAULT[=VALUE]");
  const std::string device = key.substr(0, dot);
  const std::string name = key.substr(dot + 1);
  if (device == "ec1") return apply_ec_fault(machine.ec1(), fault, name, value, has_value);
  if (device == "ec2") return apply_ec_fault(machine.ec2(), fault, name, value, has_value);
  if (device == "kbc") {
    // Both kbc faults are plain switches, so any value is an error.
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
    // Only the name fail is accepted, with N from 1. An unknown mem name gets this same message.
    if (name != "fail" || !n || *n == 0) return bad(fault, "expected mem.fail=N (N from 1)");
    machine.memory().fail_request(*n);
    return std::nullopt;
  }
  if (device == "file") return apply_file_fault(machine.files().faults(), fault, name, value);
  return bad(fault, "unknown device '" + device + "' (ec1, ec2, kbc, mem, file)");
}

std::vector<uint64_t> faults_fired(sim::Machine& machine, const std::vector<std::string>& faults) {
  // seen[key]++ passes the count before incrementing. The first "ec1.stuck=…" word reads index 0
  // and the second reads index 1, matching the order apply_ec_fault appended them.
  std::map<std::string, size_t> seen;  // DEVICE.FAULT -> how many were given so far
  std::vector<uint64_t> counts;
  for (const std::string& fault : faults) {
    const std::string key = fault.substr(0, fault.find('='));
    const auto dot = key.find('.');
    // A word without a dot gets 0 so counts stays aligned with faults.
    counts.push_back(dot == std::string::npos
                         ? 0
                         : fired(machine, key.substr(0, dot), key.substr(dot + 1), seen[key]++));
  }
  return counts;
}

std::string describe_fault(const std::string& fault, uint64_t fired) {
  // Picks the wording by count: 0 gives "never fired", 1 gives "fired once", 3 gives "fired 3
  // times".
  if (fired == 0) return fault + " never fired";
  if (fired == 1) return fault + " fired once";
  return fault + " fired " + std::to_string(fired) + " times";
}

std::optional<std::string> apply_faults(sim::Machine& machine,
                                        const std::vector<std::string>& faults) {
  std::map<std::string, std::string> given;  // DEVICE.FAULT of a single setting -> its fault
  for (const std::string& fault : faults) {
    // Each word is applied before the duplicate check, so a repeated fault has already overwritten
    // the first one when its error returns.
    if (auto error = apply_fault(machine, fault)) return error;
    const std::string key = fault.substr(0, fault.find('='));
    if (adds_up(key)) continue;
    // emplace keeps the first word for a key and returns it. A second "ec1.slow=5" after
    // "ec1.slow=1" gives "--fault 'ec1.slow=5': ec1.slow was given already ('ec1.slow=1')".
    const auto [earlier, first] = given.emplace(key, fault);
    if (!first) return bad(fault, key + " was given already ('" + earlier->second + "')");
  }
  return std::nullopt;
}

std::string describe_faults(sim::Machine& machine, const std::vector<std::string>& faults) {
  const std::vector<uint64_t> fired = faults_fired(machine, faults);
  std::string text;
  for (size_t i = 0; i < faults.size(); ++i)
    text += "; fault " + describe_fault(faults[i], fired[i]);
  return text;
}

}  // namespace ecsim
