// Judged on the standard streams: the solution below reads vorna.in and writes vorna.out, and this
// prelude opens those two names, by freopen, fopen, std::ifstream, std::ofstream, std::fstream or
// open, as a copy of the standard input or output, so that the solution creates no file and needs
// no path to the streams. Every other name opens as it would without it. The headers whose
// declarations the macros at the end rename come first, so that the solution's own includes of
// them find them done.
#include <fcntl.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <string>

// No <cstring>, <unistd.h> nor <memory> (which brings <unistd.h> from C++20 on), nor a close()
// declared apart: their names (index, link, dup, close, ...) are the solution's to take for its
// own. So a copy of a standard stream that fdopen refuses, as it does only for no memory or a
// stream not open in that direction, stays open.
namespace vorna_prelude {
// The descriptor that the name stands for: 0 for vorna.in, 1 for vorna.out, -1 for any other.
inline int standard_fd(const char* name) {
  if (name == nullptr) return -1;
  std::string given = name;
  return given == "vorna.in" ? 0 : given == "vorna.out" ? 1 : -1;
}

// A new descriptor of the standard stream `fd`, as a new open of the file would give one.
inline int copy_fd(int fd) { return fcntl(fd, F_DUPFD, 0); }

// Stream (an ifstream, ofstream or fstream) that opens vorna.in or vorna.out as a buffer of its
// own on a copy of the standard stream, read or written whatever the mode asks, and closes it as
// it would close the file, at close() or at its end. `usual` is Stream's default mode.
template <class Stream, std::ios_base::openmode usual>
class file_stream : public Stream {
 public:
  file_stream() = default;
  explicit file_stream(const char* name, std::ios_base::openmode mode = usual) {
    vorna_open(name, mode);
  }
  // A std::string or a std::filesystem::path.
  template <class Name, class = decltype(std::declval<const Name&>().c_str())>
  explicit file_stream(const Name& name, std::ios_base::openmode mode = usual) {
    vorna_open(name.c_str(), mode);
  }
  // A move would leave the standard buffer behind: refused rather than wrong.
  file_stream(file_stream&&) = delete;
  file_stream& operator=(file_stream&&) = delete;
  ~file_stream() { delete standard_; }

  // The open() of the solution, renamed by the macro below.
  void vorna_open(const char* name, std::ios_base::openmode mode = usual) {
    int standard = standard_fd(name);
    if (is_open()) {
      this->setstate(std::ios_base::failbit);
    } else if (standard < 0) {
      Stream::open(name, mode);
    } else {
      int fd = copy_fd(standard);
      if (fd >= 0) {
        standard_ = new __gnu_cxx::stdio_filebuf<char>(
            fd, standard == 0 ? std::ios_base::in : std::ios_base::out);
        if (!standard_->is_open()) {
          delete standard_;
          standard_ = nullptr;
        }
      }
      if (standard_) {
        this->set_rdbuf(standard_);
        this->clear();
      } else {
        this->setstate(std::ios_base::failbit);
      }
    }
  }
  template <class Name, class = decltype(std::declval<const Name&>().c_str())>
  void vorna_open(const Name& name, std::ios_base::openmode mode = usual) {
    vorna_open(name.c_str(), mode);
  }
  bool is_open() const { return standard_ ? standard_->is_open() : Stream::is_open(); }
  void close() {
    if (!standard_) return Stream::close();
    bool closed = standard_->close() != nullptr;
    this->set_rdbuf(Stream::rdbuf());
    delete standard_;
    standard_ = nullptr;
    if (!closed) this->setstate(std::ios_base::failbit);
  }
  std::basic_filebuf<char>* rdbuf() const { return standard_ ? standard_ : Stream::rdbuf(); }

 private:
  __gnu_cxx::stdio_filebuf<char>* standard_ = nullptr;
};
}  // namespace vorna_prelude

inline std::FILE* vorna_freopen(const char* name, const char* mode, std::FILE* stream) {
  return vorna_prelude::standard_fd(name) < 0 ? std::freopen(name, mode, stream) : stream;
}

inline std::FILE* vorna_fopen(const char* name, const char* mode) {
  int standard = vorna_prelude::standard_fd(name);
  if (standard < 0) return std::fopen(name, mode);
  int fd = vorna_prelude::copy_fd(standard);
  return fd < 0 ? nullptr : fdopen(fd, standard == 0 ? "r" : "w");
}

inline int vorna_open(const char* name, int flags, mode_t mode = 0) {
  int standard = vorna_prelude::standard_fd(name);
  return standard < 0 ? open(name, flags, mode) : vorna_prelude::copy_fd(standard);
}

// The names as the solution writes them, with std:: or through using namespace std.
namespace std {
using vorna_ifstream = vorna_prelude::file_stream<ifstream, ios_base::in>;
using vorna_ofstream = vorna_prelude::file_stream<ofstream, ios_base::out>;
using vorna_fstream = vorna_prelude::file_stream<fstream, ios_base::in | ios_base::out>;
using ::vorna_fopen;
using ::vorna_freopen;
}  // namespace std

#define ifstream vorna_ifstream
#define ofstream vorna_ofstream
#define fstream vorna_fstream
#define freopen(...) vorna_freopen(__VA_ARGS__)
#define fopen(...) vorna_fopen(__VA_ARGS__)
#define open(...) vorna_open(__VA_ARGS__)
