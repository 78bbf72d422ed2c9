#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// The share-link parser's one failure: the link is not a usable key. The message is shown to
// the user unchanged (Russian for the parser's own checks; the URI and JSON readers' own
// texts otherwise) and never contains the link itself, so it is safe to log.
class KeyFormatError : public std::runtime_error {
 public:
  explicit KeyFormatError(const std::string& message) : std::runtime_error(message) {}
  QString message() const { return QString::fromUtf8(what()); }
};
