// The project's exceptions: one base class, and the kinds a caller must tell apart.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace varno {

class EVarnoError : public std::runtime_error {
 public:
  explicit EVarnoError(std::string message)
      : std::runtime_error(message), FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  // Puts where the failure happened in front of the message ("level 2: ...").
  void AddContext(std::string_view context) { FMessage.insert(0, std::string(context) + ": "); }

 private:
  std::string FMessage;
};

// The data-access layer's own conditions and the database engine's errors.
class EDatabaseError : public EVarnoError {
 public:
  using EVarnoError::EVarnoError;
};

// File, standard output and printer failures.
class EInOutError : public EVarnoError {
 public:
  using EVarnoError::EVarnoError;
};

}  // namespace varno

namespace varno {
// "Cannot ACTION 'FILE': OS reason", as an EInOutError.
[[noreturn]] void ThrowOsError(std::string_view action, std::string_view file, int error_number);
}  // namespace varno
