// Open DOS files: binary bytes as they are, or DOS text mode.

#include <unistd.h>

#include "platform/dosfs.h"

namespace dos {
namespace {
constexpr int kCtrlZ = 0x1A;
}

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
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  for (char c : bytes) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return std::fwrite(out.data(), 1, out.size(), f_) == out.size();
}

bool File::flush() { return f_ != nullptr && std::fflush(f_) == 0; }

bool File::commit() {
  if (f_ == nullptr) return false;
  if (std::fflush(f_) != 0) return false;
  return fsync(fileno(f_)) == 0;
}

bool File::close() {
  if (f_ == nullptr) return true;
  bool ok = std::fclose(f_) == 0;
  f_ = nullptr;
  return ok;
}

}  // namespace dos
