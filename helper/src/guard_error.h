// The error of the kill switch and of its guard spec. Its text goes unchanged to the client,
// and always begins "kill switch: " so that the client can tell a kill-switch failure apart.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvra::helper {

class GuardError : public std::runtime_error {
 public:
  // `message` is the part after "kill switch: ".
  explicit GuardError(const std::string& message) : std::runtime_error("kill switch: " + message) {}

  // An error whose whole text is already made (it extends another guard error's text).
  static GuardError withText(const std::string& text) { return GuardError(text, 0); }

  const std::string& description() const { return _description; }

 private:
  GuardError(const std::string& text, int) : std::runtime_error(text) {}

  std::string _description = what();
};

}  // namespace kelvra::helper
