/*
 * Builds error texts shaped "what path: reason", dropping an empty what and its space.
 */
#include "platform/errors.h"

#include <cstring>

namespace platform {

std::string IoMessage(const std::string& path, int err, const std::string& what) {
  std::string m = what.empty() ? std::string() : what + " ";
  m += path + ": " + std::strerror(err);
  return m;
}

}  // namespace platform
