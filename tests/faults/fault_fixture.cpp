/*
 * Produces real write failures for tests and checks what the files hold afterwards. ReadOnly and
 * SmallDisk set their fault up in the constructor and undo it in the destructor, so it lasts as
 * long as the object. Their mounts share one private namespace, entered on first need. Declare a
 * TempFolder before the faults placed inside it, so that they are undone before it is removed.
 */
#include "fault_fixture.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace faults {

namespace {

// The test process gets a mount namespace of its own once, so that its
// mounts are seen by nobody else and vanish with it.
bool PrivateMounts() {
  // The static runs the lambda once and keeps its answer, a failure included.
  static const bool done = [] {
    if (geteuid() != 0) return false;
    if (unshare(CLONE_NEWNS) != 0) return false;
    // A new namespace can still pass mounts back through shared propagation; marking the whole
    // tree private stops that.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return done;
}

// True when a write into `path` (a folder: a new file in it; a file:
// appending) fails.
bool WriteFails(const std::string& path) {
  if (fs::is_directory(path)) {
    const std::string probe = path + "/.write-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }
  // Opening is enough to tell, and without O_TRUNC the content stays as it was.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

}  // namespace

TempFolder::TempFolder() {
  char pattern[] = "/tmp/venusfit-faults-XXXXXX";
  if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  Path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(Path_, ec);
}

ReadOnly::ReadOnly(const std::string& path) : Path_(path) {
  if (geteuid() == 0) {
    if (!PrivateMounts()) {
      ADD_FAILURE() << "no private mount namespace (unshare -m) to make " << path << " read-only";
      return;
    }
    // Two calls are needed because the first bind ignores the read-only flag; only the remount
    // applies it.
    if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ADD_FAILURE() << "cannot bind-mount " << path << " read-only: " << std::strerror(errno);
      return;
    }
    Mounted_ = true;
  } else {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The old bits are kept for the destructor: 0644 becomes 0444 here and returns to 0644 later.
    Mode_ = st.st_mode & 07777;
    ::chmod(path.c_str(), Mode_ & ~0222u);
  }
  EXPECT_TRUE(WriteFails(path)) << path << " is still writable";
}

ReadOnly::~ReadOnly() {
  if (Mounted_) {
    // Detaching works even while a file below is still open, where a plain unmount would report it
    // busy.
    umount2(Path_.c_str(), MNT_DETACH);
  } else if (Mode_ != 0) {
    ::chmod(Path_.c_str(), Mode_);
  }
}

SmallDisk::SmallDisk(const std::string& path, int kilobytes) : Path_(path) {
  // Adds no test failure, so a test can ask Available() and skip.
  if (!PrivateMounts()) return;
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
  Mounted_ = mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!Mounted_) ADD_FAILURE() << "cannot mount a small file system on " << path << ": " << std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  if (Mounted_) umount2(Path_.c_str(), MNT_DETACH);
}

void SmallDisk::Fill() {
  const std::string filler = Path_ + "/filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  std::vector<char> block(4096, 'f');
  // A write that no longer fits in full ends the inner loop, and half the size is tried next:
  // 4096, 2048, down to 1. This uses up the remainder that a whole block would leave.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
}

void SmallDisk::Free() { ::unlink((Path_ + "/filler").c_str()); }

std::string ReadWhole(const std::string& path) {
  if (!fs::is_regular_file(path)) return "(none)";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

::testing::AssertionResult OnlyWholeLinesAdded(const std::string& before, const std::string& after) {
  if (after.compare(0, before.size(), before) != 0 || after.size() < before.size())
    return ::testing::AssertionFailure() << "earlier content changed";
  const std::string added = after.substr(before.size());
  // The length is tested first because size() - 2 would wrap around for one byte. After "a\r\n",
  // an added "b\r\n" passes and an added "b" is torn.
  if (!added.empty() && (added.size() < 2 || added.compare(added.size() - 2, 2, "\r\n") != 0))
    return ::testing::AssertionFailure() << "a torn line: ..." << added.substr(added.size() > 40 ? added.size() - 40 : 0);
  return ::testing::AssertionSuccess();
}

}  // namespace faults
