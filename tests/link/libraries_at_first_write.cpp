// Starts PROGRAM with ARGS and its standard output a pipe that is already
// full, so that it stops at its first write, once it has started and done
// what it does before printing; prints the shared libraries that
// /proc/PID/maps shows it holding then, one a line, and lets it finish.
//
//   libraries_at_first_write PROGRAM [ARGS...]
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the process sleeps in write(2): what it loads at start is loaded.
bool BlockedInWrite(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
  std::istringstream call(ReadAll("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  return call >> number && number == SYS_write;
}

int Fail(const std::string& what) {
  std::cerr << "libraries_at_first_write: " << what << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: libraries_at_first_write PROGRAM [ARGS...]");
  int fds[2];
  if (::pipe(fds) != 0) return Fail("no pipe");
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  // Filled without blocking; the flag is taken off again before the child
  // shares the pipe, so that its write waits.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(fds[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(fds[1], F_SETFL, 0);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(argv[1], argv + 1);
    _exit(127);
  }
  ::close(fds[1]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!BlockedInWrite(pid)) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return Fail(std::string(argv[1]) + " ended before it wrote");
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      return Fail(std::string(argv[1]) + " never wrote to standard output");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::set<std::string> libraries;
  std::istringstream maps(ReadAll("/proc/" + std::to_string(pid) + "/maps"));
  for (std::string line; std::getline(maps, line);) {
    const std::size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) libraries.insert(line.substr(slash));
  }
  char buffer[4096];
  while (::read(fds[0], buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (libraries.empty()) return Fail("no shared library in the maps of " + std::string(argv[1]));
  for (const std::string& library : libraries) std::cout << library << "\n";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Fail(std::string(argv[1]) + " failed");
  return 0;
}
