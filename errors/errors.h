#pragma once
// The two kinds of error the program reports to the user. Both may name the
// file they are about: the message names it, and the path is kept apart as
// well, so that a caller who names the file itself can say the rest.
#include <stdexcept>
#include <string>

namespace errors {

class FileError : public std::runtime_error {
 public:
  // A message that keeps no path apart.
  explicit FileError(const std::string& message) : std::runtime_error(message) {}
  // The message "ACTION PATH: REASON", or "PATH: REASON" without an action.
  FileError(const std::string& path, const std::string& reason, const std::string& action = "");

  // Empty when the message keeps no path apart.
  const std::string& Path() const noexcept { return Path_; }
  // The message without the path ("ACTION: REASON" or "REASON"); the whole
  // message when it keeps no path apart.
  std::string WithoutPath() const;

 private:
  std::string Path_;
  std::string Reason_;
  std::string Action_;
};

// A file operation failed; the message names the file and the system's reason.
class IoError : public FileError {
 public:
  using FileError::FileError;
  // "ACTION PATH: " and the system's text for `err`.
  IoError(const std::string& path, int err, const std::string& action);
};

// A picture file cannot be read; the message says what is wrong with it.
class PictureError : public FileError {
 public:
  using FileError::FileError;
};

// Builds the message of an IoError from a path and errno.
std::string IoMessage(const std::string& path, int err, const std::string& what = "");

}  // namespace errors
