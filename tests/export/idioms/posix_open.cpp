// open, read, write and close of <fcntl.h> and <unistd.h>, included after code of its own.
#include <cstdio>
#include <string>

static std::string lines(int sum) {
  std::string text;
  for (int i = 0; i < 3000; i++) text += std::to_string(sum + i) + "\n";
  return text;
}

#include <fcntl.h>
#include <unistd.h>

int main() {
  int in = open("vorna.in", O_RDONLY);
  int out = ::open("vorna.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  char buffer[100];
  // At most 99 bytes are read, which leaves room for the terminator sscanf needs.
  ssize_t size = read(in, buffer, sizeof buffer - 1);
  if (size <= 0 || close(in) != 0) return 1;
  buffer[size] = '\0';
  int a, b, c, d;
  if (sscanf(buffer, "%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  std::string text = lines(a + b + c + d);
  // write may take fewer bytes than asked, so each pass resumes at done; a return of 0 also ends
  // the run, or the loop could spin.
  for (size_t done = 0; done < text.size();) {
    ssize_t written = write(out, text.data() + done, text.size() - done);
    if (written <= 0) return 1;
    done += written;
  }
  return close(out) == 0 ? 0 : 1;
}
