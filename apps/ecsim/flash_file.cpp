/*
 * Loads an EC's flash contents from a host file with POSIX calls, accepting only a regular file
 * whose size equals the EC's flash exactly. A missing file is not an error. Every other failure
 * becomes a message that starts with the option and the quoted path, and ends with the host's
 * reason or the two sizes.
 */
#include "apps/ecsim/flash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ecsim {

namespace {

std::string host_reason(int error) {
  return std::generic_category().message(error);
}

// Reads exactly `bytes.size()` bytes; false with errno set on failure or a short file.
bool read_all(int fd, std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A read cut off by a signal is retried without counting anything.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A return of 0 means the file ended before the flash was filled. errno is set to EIO so the
      // caller has a reason to report.
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::string> load_flash(sim::Ec& ec, const std::string& path, const char* option) {
  const std::string where = std::string(option) + " '" + path + "': ";
  // O_CLOEXEC keeps the descriptor out of any program started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;  // a new file: the flash starts erased
    return where + host_reason(errno);
  }
  // Every branch after a successful open sets `error` or the flash and falls through to the one
  // close.
  std::optional<std::string> error;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = where + host_reason(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = where + host_reason(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    error = where + "not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) != ec.flash().size()) {
    error = where + "holds " + std::to_string(info.st_size) + " bytes, but " + ec.config().name +
            "'s flash is " + std::to_string(ec.flash().size());
  } else {
    std::vector<uint8_t> bytes(ec.flash().size());
    if (read_all(fd, bytes)) {
      // The flash is replaced only after a complete read, so a failed read leaves it as it was.
      ec.flash() = std::move(bytes);
    } else {
      error = where + host_reason(errno);
    }
  }
  ::close(fd);
  return error;
}

}  // namespace ecsim
