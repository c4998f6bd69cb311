// Open DOS files: binary bytes as they are, or DOS text mode.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dosfs.h"

namespace dos {
namespace {
constexpr int kCtrlZ = 0x1A;

// DOS text: every '\n' goes out as CR LF, other bytes as they are.
std::string dos_text_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  for (char c : bytes) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}
}  // namespace

File::~File() { close(); }

int File::get_byte() {
  if (f_ == nullptr || ended_) return -1;
  int c = getc(f_);
  if (c == EOF) return -1;
  if (kind_ == FileKind::kBinary) return c;
  if (c == kCtrlZ) {
    ended_ = true;
    return -1;
  }
  if (c == '\r') {
    int d = getc(f_);
    if (d == '\n') return '\n';
    if (d != EOF) ungetc(d, f_);  // a lone CR is kept
  }
  return c;
}

bool File::read_line(std::string* out, std::size_t max_chars) {
  out->clear();
  while (out->size() < max_chars) {
    int c = get_byte();
    if (c < 0) break;
    out->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !out->empty();
}

std::size_t File::read(void* buf, std::size_t n) {
  if (f_ == nullptr) return 0;
  if (kind_ == FileKind::kBinary) return std::fread(buf, 1, n, f_);
  auto* p = static_cast<unsigned char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    int c = get_byte();
    if (c < 0) break;
    p[got++] = static_cast<unsigned char>(c);
  }
  return got;
}

std::int64_t File::position() {
  if (f_ == nullptr) return 0;
  const off_t at = ::ftello(f_);
  return at < 0 ? 0 : static_cast<std::int64_t>(at);
}

bool File::at_end() {
  if (f_ == nullptr || ended_) return true;
  int c = getc(f_);
  if (c == EOF) return true;
  if (kind_ == FileKind::kText && c == kCtrlZ) {
    ended_ = true;
    return true;
  }
  ungetc(c, f_);
  return false;
}

bool File::read_error() const { return f_ != nullptr && std::ferror(f_) != 0; }

bool File::write(std::string_view bytes) {
  if (f_ == nullptr) return false;
  if (kind_ == FileKind::kBinary) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
  }
  std::string out = dos_text_bytes(bytes);
  return std::fwrite(out.data(), 1, out.size(), f_) == out.size();
}

bool File::append_committed(std::string_view bytes) {
  if (f_ == nullptr || std::fflush(f_) != 0) return false;
  const int fd = fileno(f_);
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  const std::string out = kind_ == FileKind::kText ? dos_text_bytes(bytes) : std::string(bytes);
  std::size_t done = 0;
  while (done < out.size()) {
    // One write; only a short one (a signal, the size limit) goes round again.
    ssize_t n = ::write(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done == out.size() && fsync(fd) == 0) return true;
  // Nothing of a message half written stays behind the ones before it.
  if (ftruncate(fd, st.st_size) == 0) (void)fsync(fd);
  return false;
}

bool File::flush() { return f_ != nullptr && std::fflush(f_) == 0; }

bool File::commit() {
  if (f_ == nullptr) return false;
  if (std::fflush(f_) != 0) return false;
  return fsync(fileno(f_)) == 0;
}

bool File::reserve(std::int64_t from, std::int64_t to) {
  if (f_ == nullptr || to <= from) return false;
  // Space set aside past the file's end is not measured against the size
  // limit by the system: the limit is looked at here.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(to) > limit.rlim_cur)
    return false;
  return ::fallocate(fileno(f_), FALLOC_FL_KEEP_SIZE, from, to - from) == 0;
}

void File::release_reserved() {
  if (f_ == nullptr || std::fflush(f_) != 0) return;
  // Cut at its own length: the file stays as it is, and the system lets go
  // of what lies past its end (a hole punched there is not given back).
  struct stat st;
  if (fstat(fileno(f_), &st) == 0) (void)ftruncate(fileno(f_), st.st_size);
}

bool File::close() {
  if (f_ == nullptr) return true;
  bool ok = std::fclose(f_) == 0;
  f_ = nullptr;
  return ok;
}

}  // namespace dos
