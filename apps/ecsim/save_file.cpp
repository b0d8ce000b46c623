#include "apps/ecsim/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <system_error>

#include "apps/ecsim/interrupt.h"
#include "apps/ecsim/paths.h"

namespace ecsim {

namespace {

constexpr int TEMPORARY_NAME_TRIES = 1000;
constexpr char TEMPORARY_END[] = ".tmp";

std::string host_reason(int error) {
  return std::generic_category().message(error);
}

// Writes every byte, going on after a partial write; false with errno set on failure.
bool write_all(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// A stream that writes to a descriptor and keeps the host's reason for the first failed write.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  // The errno of the first failed write, 0 when every write went through.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    if (!flush_buffer()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return flush_buffer() ? 0 : -1; }

 private:
  bool flush_buffer() {
    const auto size = static_cast<size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (error_ != 0) return false;
    if (!write_all(fd_, buffer_, size)) {
      error_ = errno;
      return false;
    }
    return true;
  }

  int fd_;
  int error_ = 0;
  char buffer_[1 << 16];
};

// Runs the writer over the descriptor: 0, or the host's reason for the failure.
int write_through(int fd, const FileWriter& write) {
  DescriptorBuffer buffer(fd);
  std::ostream out(&buffer);
  write(out);
  out.flush();
  if (buffer.error() != 0) return buffer.error();
  return out ? 0 : EIO;
}

std::string temporary_stem(const std::filesystem::path& target) {
  return target.string() + "." + std::to_string(::getpid()) + "-";
}

// Creates a file no one else has beside `target`: its descriptor, or -1 with errno set.
int create_beside(const std::filesystem::path& target, mode_t mode, std::string* name) {
  const std::string stem = temporary_stem(target);
  for (int n = 0; n < TEMPORARY_NAME_TRIES; ++n) {
    *name = stem + std::to_string(n) + TEMPORARY_END;
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file the old one's owner, group and mode: the owner where the host lets this
// process (root, or the owner itself), the group where it is one of ours.
bool take_over_attributes(int fd, const struct stat& old) {
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
    const int ignored = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    (void)ignored;
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Copies the complete new file over the old one in place, for a file with several names. 0, or
// the host's reason; `touched` tells whether the old file was written at all.
int copy_in_place(const std::string& from, const std::filesystem::path& target, bool* touched) {
  *touched = false;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  const int out = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  off_t size = 0;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    *touched = true;
    if (!write_all(out, buffer, static_cast<size_t>(got))) {
      error = errno;
      break;
    }
    size += got;
  }
  if (error == 0 && (::ftruncate(out, size) != 0 || ::fsync(out) != 0)) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  return error;
}

}  // namespace

std::optional<std::string> temporary_name_problem(const std::string& path) {
  const std::filesystem::path target = real_path(path);
  const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const std::string name = std::filesystem::path(temporary_stem(target)).filename().string() +
                           std::to_string(TEMPORARY_NAME_TRIES - 1) + TEMPORARY_END;
  if (static_cast<long>(name.size()) <= longest &&
      target.string().size() + name.size() - target.filename().string().size() < PATH_MAX) {
    return std::nullopt;
  }
  return "the name is too long for the file written beside it before it replaces it (" +
         std::to_string(name.size()) + " characters, at most " + std::to_string(longest) + ")";
}

std::optional<std::string> replace_file(const std::string& path, const FileWriter& write,
                                        const SavedNote& saved) {
  const std::filesystem::path target = real_path(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  std::string temporary;
  const int fd = create_beside(target, existed ? S_IRUSR | S_IWUSR : 0666, &temporary);
  if (fd < 0) {
    return "cannot save '" + path + "': " + host_reason(errno) + " (creating a file beside it)";
  }
  set_interrupt_temporary(temporary.c_str());
  int error = write_through(fd, write);
  if (error == 0 && existed && !take_over_attributes(fd, old)) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  std::string kept;  // the new file, when it is all that holds the new contents
  if (error == 0) {
    const HeldSignals held;
    if (existed && old.st_nlink > 1) {
      bool touched = false;
      error = copy_in_place(temporary, target, &touched);
      if (error != 0 && touched) kept = temporary;
      if (error == 0 || touched) {
        set_interrupt_temporary(nullptr);
        if (error == 0) ::unlink(temporary.c_str());
      }
    } else if (::rename(temporary.c_str(), target.c_str()) != 0) {
      error = errno;
    } else {
      set_interrupt_temporary(nullptr);
    }
    if (error == 0 && saved) saved();
  }
  if (error == 0) return std::nullopt;
  if (!kept.empty()) {
    return "cannot save '" + path + "': " + host_reason(error) +
           " (the file is partly written; its new contents are in '" + kept + "')";
  }
  ::unlink(temporary.c_str());
  set_interrupt_temporary(nullptr);
  return "cannot save '" + path + "': " + host_reason(error) +
         (existed ? " (the file keeps its old contents)" : "");
}

std::optional<std::string> replace_file(const std::string& path,
                                        const std::vector<uint8_t>& bytes) {
  return replace_file(path, [&bytes](std::ostream& out) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  });
}

std::optional<std::string> save_output(const char* option, const std::string& path,
                                       const FileWriter& write,
                                       const std::function<void()>& writing,
                                       const SavedNote& saved) {
  const std::string where = std::string(option) + " '" + path + "': cannot write";
  const auto done = [&saved]() {
    if (!saved) return;
    const HeldSignals held;
    saved();
  };
  if (path == STANDARD_OUTPUT) {
    std::cout.flush();
    if (writing) writing();
    const int error = write_through(STDOUT_FILENO, write);
    if (error != 0) return where + " to standard output: " + host_reason(error);
    done();
    return std::nullopt;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
    return replace_file(path, write, saved);
  }
  // A FIFO opened for writing waits for a reader: asked not to, it says there is none.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return where + ": nobody reads it";
    return where + ": " + host_reason(errno);
  }
  int error = ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? 0 : errno;
  if (error == 0) {
    if (writing) writing();
    error = write_through(fd, write);
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return where + ": " + host_reason(error);
  done();
  return std::nullopt;
}

}  // namespace ecsim
