/*
 * Reading reports a missing or irregular file through its return value, while a failure to write,
 * make or remove ends in die.
 */
#include "files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pool.h"

std::optional<std::string> readFile(const std::string& file, size_t limit) {
  struct stat about;
  // lstat doesn't follow a symbolic link, so a link is refused even when it leads to a regular
  // file.
  if (lstat(file.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  // Grown as it is read, not made the size of the limit: a buffer of the limit for each of hundreds
  // of small answers would cost more than their runs.
  std::string bytes;
  char chunk[65536];
  while (bytes.size() < limit) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - bytes.size())));
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
    // A short read sets the stream's fail state, so its bytes are appended before this test.
    if (!in) break;
  }
  return bytes;
}

std::string readTail(const std::string& file, size_t limit) {
  struct stat about;
  if (lstat(file.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return "";
  std::ifstream in(file, std::ios::binary);
  size_t size = static_cast<size_t>(about.st_size), start = size > limit ? size - limit : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string bytes(size - start, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Fewer bytes may arrive than lstat promised; the unread zeros are cut off.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void writeFile(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  // Flushed here because the destructor would drop a late write error silently.
  if (!out.flush()) die("cannot write " + file);
}

void makeFolder(const std::string& dir) {
  // A folder that already exists fails too.
  if (mkdir(dir.c_str(), 0755) != 0) die("cannot make " + dir + ": " + strerror(errno));
}

void removeAll(const std::string& path) {
  std::error_code error;
  // A path already gone is no error: the judge removes a run's folder, then the output that was in
  // it.
  std::filesystem::remove_all(path, error);
  if (error) die("cannot remove " + path + ": " + error.message());
}
