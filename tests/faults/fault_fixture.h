#pragma once
// Faults made real: read-only folders and files (a read-only bind mount in a
// private mount namespace when running as root, where permission bits stop
// nothing; the permission bits otherwise), a small file system that fills
// up, and temporary folders.
#include <gtest/gtest.h>

#include <string>

namespace faults {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return Path_; }
  std::string operator/(const std::string& name) const { return Path_ + "/" + name; }

 private:
  std::string Path_;
};

// `path` (a folder or a file) cannot be written while this lives. The
// constructor checks that a write really fails and adds a test failure
// when it cannot make it so.
class ReadOnly {
 public:
  explicit ReadOnly(const std::string& path);
  ~ReadOnly();
  ReadOnly(const ReadOnly&) = delete;
  ReadOnly& operator=(const ReadOnly&) = delete;

 private:
  std::string Path_;
  bool Mounted_ = false;
  unsigned Mode_ = 0;
};

// A file system of `kilobytes` mounted on the empty folder `path` (root
// only: Available() is false otherwise).
class SmallDisk {
 public:
  SmallDisk(const std::string& path, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Available() const { return Mounted_; }
  // Writes a filler file until the disk takes no more byte.
  void Fill();
  // Removes the filler.
  void Free();

 private:
  std::string Path_;
  bool Mounted_ = false;
};

// The whole content of a file; "(none)" when it is no regular file.
std::string ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const std::string& bytes);

// Checks that `after` is `before` followed by nothing or by whole CR LF lines.
::testing::AssertionResult OnlyWholeLinesAdded(const std::string& before, const std::string& after);

}  // namespace faults
