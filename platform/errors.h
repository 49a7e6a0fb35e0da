#pragma once
// The two kinds of error the program reports to the user.
#include <stdexcept>
#include <string>

namespace platform {

// A file operation failed; the message names the file and the system's reason.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture file cannot be read; the message says what is wrong with it.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Builds the message of an IoError from a path and errno.
std::string IoMessage(const std::string& path, int err, const std::string& what = "");

}  // namespace platform
