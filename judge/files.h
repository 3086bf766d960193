// The judge's files: reading a run's, writing the test set's, and taking a run's folder away.
#ifndef VORNA_FILES_H
#define VORNA_FILES_H

#include <optional>
#include <string>

// The bytes of FILE, at most LIMIT; nullopt when it is no regular file.
std::optional<std::string> readFile(const std::string& file, size_t limit);
// The last bytes of FILE, at most LIMIT; "" when it is no regular file.
std::string readTail(const std::string& file, size_t limit);
// Writes BYTES as FILE, or stops the job.
void writeFile(const std::string& file, const std::string& bytes);
// Makes the folder DIR, or stops the job.
void makeFolder(const std::string& dir);
// Takes PATH away, with all it holds, or stops the job.
void removeAll(const std::string& path);

#endif
