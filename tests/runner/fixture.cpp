// The runs' helper of the runner test: `fixture burn MS` uses MS ms of CPU time as getrusage counts
// it, `recurse MIB` MIB MiB of stack, `threads N MS` N threads that use MS ms each, `reaped N MS` N
// children that use MS ms each, reaped by the kernel, `hold MIB MS` holds MIB MiB for MS ms, and
// `queue N MS` uses MS ms on a processor that it shares with N children of its own that spin
// (`queue-thread N MS` in a second thread, while the first waits for it);
// `leave KEY` makes a SysV shared-memory segment and a POSIX queue named after KEY and writes the
// segment's id, `gone ID KEY` exits 0 when neither is there, else removes them and exits 1;
// `listen PATH` binds a datagram Unix socket at PATH and waits, `send PATH` exits 0 once it has
// sent one a datagram; `spawn N` starts N children that wait, as many as it can, and says how many
// it started.
#include <fcntl.h>
#include <mqueue.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

long cpuMs() {
  rusage used;
  getrusage(RUSAGE_SELF, &used);
  return (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000 +
         (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
}

long deep(long kib) {
  volatile char frame[1024];
  frame[0] = 1;
  return kib == 0 ? 0 : deep(kib - 1) + frame[0];
}

long threadMs() {
  timespec used;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return used.tv_sec * 1000 + used.tv_nsec / 1000000;
}

int main(int, char** argv) {
  if (strcmp(argv[1], "leave") == 0) {
    int id = shmget(atoi(argv[2]), 4096, IPC_CREAT | 0600);
    mqd_t queue =
        mq_open(("/vorna-" + std::string(argv[2])).c_str(), O_CREAT | O_RDWR, 0600, nullptr);
    printf("%d\n", id);
    return id < 0 || queue < 0;
  }
  if (strcmp(argv[1], "gone") == 0) {
    shmid_ds segment;
    std::string queue = "/vorna-" + std::string(argv[3]);
    bool left = shmctl(atoi(argv[2]), IPC_STAT, &segment) == 0;
    if (left) shmctl(atoi(argv[2]), IPC_RMID, nullptr);
    if (mq_unlink(queue.c_str()) == 0) left = true;
    return left;
  }
  if (strcmp(argv[1], "listen") == 0 || strcmp(argv[1], "send") == 0) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
    int s = socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr* to = reinterpret_cast<const sockaddr*>(&address);
    if (strcmp(argv[1], "send") == 0) {
      return sendto(s, "x", 1, MSG_DONTWAIT, to, sizeof address) == 1 ? 0 : 1;
    }
    if (bind(s, to, sizeof address) != 0) return 2;
    pause();
  }
  long n = atol(argv[2]);
  long ms = argv[3] == nullptr ? 0 : atol(argv[3]);
  if (strcmp(argv[1], "burn") == 0) {
    while (cpuMs() < n) {
    }
    return 0;
  }
  if (strcmp(argv[1], "threads") == 0) {
    std::vector<std::thread> threads;
    for (long i = 0; i < n; i++) {
      threads.emplace_back([ms] {
        while (threadMs() < ms) {
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    return 0;
  }
  if (strcmp(argv[1], "reaped") == 0) {
    signal(SIGCHLD, SIG_IGN);
    for (long i = 0; i < n; i++) {
      if (fork() == 0) {
        while (cpuMs() < ms) {
        }
        return 0;
      }
    }
    // With SIGCHLD ignored, wait returns once every child has ended, however busy the machine.
    while (wait(nullptr) > 0 || errno == EINTR) {
    }
    return 0;
  }
  if (strcmp(argv[1], "queue") == 0 || strcmp(argv[1], "queue-thread") == 0) {
    // On the first processor that it may use, it waits on its run queue for most of its time,
    // however fast the machine is.
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 2;
    int first = 0;
    while (first < CPU_SETSIZE - 1 && !CPU_ISSET(first, &cpus)) first++;
    CPU_ZERO(&cpus);
    CPU_SET(first, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) return 2;
    // With queue-thread, the program's first thread only starts the others and waits; its second,
    // which computes from the start, waits on the run queue all the while that it does not run.
    std::thread second;
    if (strcmp(argv[1], "queue-thread") == 0) {
      second = std::thread([ms] {
        while (threadMs() < ms) {
        }
      });
    }
    for (long i = 0; i < n; i++) {
      if (fork() == 0) {
        for (volatile long spin = 0;; spin = spin + 1) {
        }
      }
    }
    if (second.joinable()) {
      second.join();
      return 0;
    }
    while (cpuMs() < ms) {
    }
    return 0;
  }
  if (strcmp(argv[1], "hold") == 0) {
    volatile char* memory = static_cast<char*>(malloc(n << 20));
    for (long i = 0; memory != nullptr && i < n << 20; i += 4096) memory[i] = 1;
    usleep(ms * 1000);
    return memory == nullptr;
  }
  if (strcmp(argv[1], "spawn") == 0) {
    long started = 0;
    for (; started < n; started++) {
      pid_t child = fork();
      if (child < 0) break;
      if (child == 0) {
        pause();
        _exit(0);
      }
    }
    printf("started %ld\n", started);
    return 0;
  }
  return deep(n * 1024) == n * 1024 ? 0 : 1;
}
