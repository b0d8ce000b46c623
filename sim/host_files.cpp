#include "sim/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace sim {

namespace {
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// DOS separates directories with backslashes; the host with slashes.
std::string portable(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}
}  // namespace

std::filesystem::path HostFiles::host_path(const std::string& name) const {
  const std::filesystem::path path(portable(name));
  return path.is_absolute() ? path : directory_ / path;
}

bool HostFiles::applies(const std::string& pattern, const std::string& name) const {
  if (pattern.empty()) return false;
  if (pattern == "*") return true;
  const std::string wanted = lower(portable(pattern));
  const std::string path = lower(portable(name));
  return wanted == path || wanted == std::filesystem::path(path).filename().string();
}

HostFiles::OpenFile* HostFiles::find(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= files_.size()) return nullptr;
  auto& slot = files_[static_cast<size_t>(handle)];
  return slot ? &*slot : nullptr;
}

int HostFiles::add(OpenFile file) {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i]) {
      files_[i] = std::move(file);
      return static_cast<int>(i);
    }
  }
  files_.emplace_back(std::move(file));
  return static_cast<int>(files_.size() - 1);
}

// Only regular files are opened: a folder is not a file, and a FIFO or a terminal would block
// the machine or could never be read again from its start. Opened without blocking first, so a
// FIFO without a writer is refused instead of waited for.
int HostFiles::open_read(const std::string& name) {
  if (applies(faults_.open_fails, name)) {
    ++fault_hits_.open_fails;
    return -1;
  }
  const int fd = ::open(host_path(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    ::close(fd);
    return -1;
  }
  return add(OpenFile{.stream = stream, .name = name, .writing = false});
}

int64_t HostFiles::read(int handle, void* buffer, uint64_t count) {
  const bool fails = read_log_.size() + 1 == faults_.failing_read;
  if (fails) ++fault_hits_.failing_read;
  const int64_t result = fails ? -1 : read_file(handle, buffer, count);
  read_log_.push_back({.requested = count, .result = result});
  return result;
}

int64_t HostFiles::read_file(int handle, void* buffer, uint64_t count) {
  OpenFile* file = find(handle);
  if (file == nullptr || file->writing) return -1;
  uint64_t allowed = count;
  if (applies(faults_.read_fails, file->name)) {
    if (file->read >= faults_.read_fails_after) {
      ++fault_hits_.read_fails;
      return -1;
    }
    allowed = std::min(count, faults_.read_fails_after - file->read);
  }
  const size_t got = std::fread(buffer, 1, allowed, file->stream);
  if (got < allowed && std::ferror(file->stream)) return -1;
  file->read += got;
  return static_cast<int64_t>(got);
}

bool HostFiles::rewind(int handle) {
  OpenFile* file = find(handle);
  if (file == nullptr || file->writing) return false;
  if (applies(faults_.rewind_fails, file->name)) {
    ++fault_hits_.rewind_fails;
    return false;
  }
  std::clearerr(file->stream);
  return std::fseek(file->stream, 0, SEEK_SET) == 0;
}

std::optional<int64_t> HostFiles::length(const std::string& name) {
  if (applies(faults_.open_fails, name)) {
    ++fault_hits_.open_fails;
    return std::nullopt;
  }
  if (applies(faults_.length_fails, name)) {
    ++fault_hits_.length_fails;
    return std::nullopt;
  }
  std::error_code error;
  const auto path = host_path(name);
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return static_cast<int64_t>(size);
}

int HostFiles::create(const std::string& name) {
  if (applies(faults_.create_fails, name)) {
    ++fault_hits_.create_fails;
    return -1;
  }
  std::FILE* stream = std::fopen(host_path(name).c_str(), "wb");
  if (stream == nullptr) return -1;
  return add(OpenFile{.stream = stream, .name = name, .writing = true});
}

int HostFiles::create_new(const std::string& name) {
  if (applies(faults_.create_fails, name)) {
    ++fault_hits_.create_fails;
    return -1;
  }
  // "x": fails when anything at all has the name, a dangling link included.
  std::FILE* stream = std::fopen(host_path(name).c_str(), "wbx");
  if (stream == nullptr) return errno == EEXIST ? TAKEN : -1;
  return add(OpenFile{.stream = stream, .name = name, .writing = true});
}

int64_t HostFiles::write(int handle, const void* buffer, uint64_t count) {
  OpenFile* file = find(handle);
  if (file == nullptr || !file->writing) return -1;
  uint64_t allowed = count;
  if (applies(faults_.write_fails, file->name)) {
    allowed = file->written >= faults_.write_fails_after
                  ? 0
                  : std::min(count, faults_.write_fails_after - file->written);
  }
  const size_t put = std::fwrite(buffer, 1, allowed, file->stream);
  file->written += put;
  if (put < count) {
    if (put == allowed) ++fault_hits_.write_fails;  // the host wrote all it was let write
    return -1;
  }
  return static_cast<int64_t>(put);
}

bool HostFiles::close(int handle) {
  OpenFile* file = find(handle);
  if (file == nullptr) return false;
  bool ok = std::fclose(file->stream) == 0;
  if (file->writing && applies(faults_.close_fails, file->name)) {
    if (ok) ++fault_hits_.close_fails;
    ok = false;
  }
  files_[static_cast<size_t>(handle)].reset();
  return ok;
}

bool HostFiles::rename(const std::string& from, const std::string& to) {
  std::error_code error;
  if (applies(faults_.rename_fails, to)) {
    ++fault_hits_.rename_fails;
    if (faults_.rename_drops_target) std::filesystem::remove(host_path(to), error);
    return false;
  }
  // DOS and FAT refuse to replace a read-only file. The owner's write bit stands for the
  // read-only attribute: access(W_OK) will not do, since it grants everything to root.
  const auto target = std::filesystem::status(host_path(to), error);
  if (!error && std::filesystem::exists(target) &&
      (target.permissions() & std::filesystem::perms::owner_write) ==
          std::filesystem::perms::none) {
    return false;
  }
  std::filesystem::rename(host_path(from), host_path(to), error);
  return !error;
}

bool HostFiles::remove(const std::string& name) {
  std::error_code error;
  return std::filesystem::remove(host_path(name), error) && !error;
}

int HostFiles::close_all() {
  int closed = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i]) {
      close(static_cast<int>(i));
      ++closed;
    }
  }
  return closed;
}

int HostFiles::open_count() const {
  return static_cast<int>(std::count_if(files_.begin(), files_.end(),
                                        [](const auto& slot) { return slot.has_value(); }));
}

}  // namespace sim
