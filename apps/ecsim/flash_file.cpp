#include "apps/ecsim/flash_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "apps/ecsim/paths.h"

namespace ecsim {

namespace {

constexpr int TEMPORARY_NAME_TRIES = 1000;

std::string host_reason(int error) {
  return std::generic_category().message(error);
}

// Writes every byte, going on after a partial write; false with errno set on failure.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Reads exactly `bytes.size()` bytes; false with errno set on failure or a short file.
bool read_all(int fd, std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// Creates a file no one else has beside `target`: its descriptor, or -1 with errno set.
int create_beside(const std::filesystem::path& target, mode_t mode, std::string* name) {
  const std::string stem = target.string() + "." + std::to_string(::getpid()) + "-";
  for (int n = 0; n < TEMPORARY_NAME_TRIES; ++n) {
    *name = stem + std::to_string(n) + ".tmp";
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::optional<std::string> load_flash(sim::Ec& ec, const std::string& path, const char* option) {
  const std::string where = std::string(option) + " '" + path + "': ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;  // a new file: the flash starts erased
    return where + host_reason(errno);
  }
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
      ec.flash() = std::move(bytes);
    } else {
      error = where + host_reason(errno);
    }
  }
  ::close(fd);
  return error;
}

std::optional<std::string> replace_file(const std::string& path,
                                        const std::vector<uint8_t>& bytes) {
  const std::filesystem::path target = real_path(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  std::string temporary;
  const int fd = create_beside(target, existed ? S_IRUSR | S_IWUSR : 0666, &temporary);
  if (fd < 0) {
    return "cannot save '" + path + "': " + host_reason(errno) + " (creating a file beside it)";
  }
  bool saved = write_all(fd, bytes) && (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) &&
               ::fsync(fd) == 0;
  int error = saved ? 0 : errno;
  if (::close(fd) != 0 && saved) {
    saved = false;
    error = errno;
  }
  if (saved && ::rename(temporary.c_str(), target.c_str()) != 0) {
    saved = false;
    error = errno;
  }
  if (saved) return std::nullopt;
  ::unlink(temporary.c_str());
  return "cannot save '" + path + "': " + host_reason(error) +
         (existed ? " (the file keeps its old contents)" : "");
}

}  // namespace ecsim
