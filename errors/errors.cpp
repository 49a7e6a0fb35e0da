/*
 * Composes the messages of file errors and keeps their parts, so that the path can be left out
 * later.
 */
#include "errors/errors.h"

#include <cstring>

namespace errors {

FileError::FileError(const std::string& path, const std::string& reason, const std::string& action)
    : std::runtime_error((action.empty() ? std::string() : action + " ") + path + ": " + reason),
      Path_(path),
      Reason_(reason),
      Action_(action) {}

std::string FileError::WithoutPath() const {
  // An error built from a bare message has no stored reason or action either; only what() holds
  // its text.
  if (Path_.empty()) return what();
  return Action_.empty() ? Reason_ : Action_ + ": " + Reason_;
}

IoError::IoError(const std::string& path, int err, const std::string& action)
    : FileError(path, std::strerror(err), action) {}

std::string IoMessage(const std::string& path, int err, const std::string& what) {
  std::string m = what.empty() ? std::string() : what + " ";
  m += path + ": " + std::strerror(err);
  return m;
}

}  // namespace errors
