#include "measure/textfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "errors/errors.h"

namespace measure {

namespace {

using errors::IoError;
using errors::IoMessage;

// A system call repeated while a signal interrupts it.
template <class F>
auto Retry(F f) {
  auto r = f();
  while (r < 0 && errno == EINTR) r = f();
  return r;
}

// Writes everything; errno of the failure otherwise (a write that takes
// nothing counts as a full disk).
int WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = Retry([&] { return ::write(fd, bytes.data() + done, bytes.size() - done); });
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Keeps an existing file as path.~N~.
void BackUpExisting(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw IoError(path, errno, "cannot examine");
  }
  if (S_ISDIR(st.st_mode)) throw IoError(path, EISDIR, "cannot create");

  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".~";
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  unsigned long highest = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() < prefix.size() + 2 || name.compare(0, prefix.size(), prefix) != 0 || name.back() != '~')
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 1);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, std::stoul(digits));
  }
  if (ec) throw IoError(folder.string(), ec.value(), "cannot list");

  const std::string backup = path + ".~" + std::to_string(highest + 1) + "~";
  if (std::rename(path.c_str(), backup.c_str()) != 0)
    throw IoError(path, errno, "cannot keep a backup (" + backup + ") of");
}

// Makes the new names (and the backups' names) in `folder` durable.
void SyncFolder(const std::string& folder) {
  const int fd = Retry([&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd < 0) throw IoError(folder, errno, "cannot open the folder");
  // Some file systems cannot sync a folder at all (EINVAL); that is no loss of data.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    const int err = errno;
    ::close(fd);
    throw IoError(folder, err, "cannot save the folder");
  }
  ::close(fd);
}

// Descriptors still open when an error unwinds are closed unchecked.
struct Descriptors {
  std::vector<int> Fds;
  explicit Descriptors(std::size_t n) : Fds(n, -1) {}
  ~Descriptors() {
    for (int fd : Fds)
      if (fd >= 0) ::close(fd);
  }
  Descriptors(const Descriptors&) = delete;
  Descriptors& operator=(const Descriptors&) = delete;
};

// Closes after syncing; errno of the failure, 0 on success.
int SyncAndClose(int& fd) {
  const int f = fd;
  fd = -1;
  if (::fsync(f) != 0) {
    const int err = errno;
    ::close(f);
    return err;
  }
  return ::close(f) != 0 ? errno : 0;
}

}  // namespace

void CreateTextFiles(const std::vector<TextFile>& files, const std::string& folder) {
  Descriptors open(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i].Path;
    BackUpExisting(path);
    // Exclusive: the name was just freed, anything there now is not ours.
    open.Fds[i] = Retry([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
    if (open.Fds[i] < 0) throw IoError(path, errno, "cannot create");
  }
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const int err = WriteAll(open.Fds[i], files[i].Bytes)) throw IoError(files[i].Path, err, "cannot write to");
  for (std::size_t i = 0; i < files.size(); ++i)
    if (const int err = SyncAndClose(open.Fds[i])) throw IoError(files[i].Path, err, "cannot save");
  SyncFolder(folder.empty() ? std::string(".") : folder);
}

namespace {

struct Appending {
  const TextAppend* What = nullptr;
  off_t SizeBefore = 0;
  bool Created = false;
  dev_t Device = 0;
  ino_t Inode = 0;
};

// The file at `path` is still the one opened as (device, inode).
bool SameFile(const std::string& path, const Appending& a) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_dev == a.Device && st.st_ino == a.Inode;
}

// Puts every file back as it was before the append; what cannot be put
// back is added to the message.
void CutBack(std::vector<Appending>& files, Descriptors& open, std::string& message) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    Appending& a = files[i];
    if (!a.What) continue;
    const std::string& path = a.What->Path;
    int err = 0;
    if (a.Created) {
      if (SameFile(path, a) && ::unlink(path.c_str()) != 0) err = errno;
    } else {
      int fd = open.Fds[i];
      if (fd < 0) {
        // Closed already: only the very file opened is cut, never one put
        // in its place since.
        if (!SameFile(path, a)) {
          message += " (and cannot cut " + path + " back: it was replaced)";
          continue;
        }
        fd = Retry([&] { return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); });
        if (fd < 0) err = errno;
        open.Fds[i] = fd;
      }
      if (fd >= 0) {
        if (::ftruncate(fd, a.SizeBefore) != 0)
          err = errno;
        else
          ::fsync(fd);
      }
    }
    if (err) message += " (" + IoMessage(path, err, "and cannot cut back") + ")";
  }
}

}  // namespace

void AppendTextFiles(const std::vector<TextAppend>& files) {
  std::vector<Appending> state(files.size());
  Descriptors open(files.size());
  std::string failure;
  try {
    for (std::size_t i = 0; i < files.size(); ++i) {
      const TextAppend& f = files[i];
      // Non-blocking, so that a pipe put in the file's place cannot hang the program.
      int fd = Retry([&] { return ::open(f.Path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC); });
      const bool create = fd < 0 && errno == ENOENT && f.CreateWhenMissing;
      if (create)
        fd = Retry([&] { return ::open(f.Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
      if (fd < 0) throw IoError(f.Path, errno, create ? "cannot create" : "cannot open");
      open.Fds[i] = fd;
      struct stat st {};
      if (::fstat(fd, &st) != 0) throw IoError(f.Path, errno, "cannot examine");
      state[i] = Appending{&f, st.st_size, create, st.st_dev, st.st_ino};
      if (!S_ISREG(st.st_mode)) throw IoError("cannot open " + f.Path + ": not a regular file");
    }
  } catch (const IoError& e) {
    // Nothing written yet: only what was made here goes again.
    failure = e.what();
    for (Appending& a : state)
      if (a.What && !a.Created) a.What = nullptr;
    CutBack(state, open, failure);
    throw IoError(failure);
  }

  for (std::size_t i = 0; i < files.size() && failure.empty(); ++i) {
    const TextAppend& f = files[i];
    const int err = WriteAll(open.Fds[i], state[i].Created ? f.HeaderWhenNew + f.Bytes : f.Bytes);
    if (err) failure = IoMessage(f.Path, err, "cannot write to");
  }
  for (std::size_t i = 0; i < files.size() && failure.empty(); ++i)
    if (::fsync(open.Fds[i]) != 0) failure = IoMessage(files[i].Path, errno, "cannot save");
  for (std::size_t i = 0; i < files.size() && failure.empty(); ++i) {
    const int fd = open.Fds[i];
    open.Fds[i] = -1;
    if (::close(fd) != 0) failure = IoMessage(files[i].Path, errno, "cannot close");
  }
  if (failure.empty()) return;
  CutBack(state, open, failure);
  throw IoError(failure);
}

}  // namespace measure
