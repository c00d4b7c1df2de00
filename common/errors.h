#pragma once
// Run-time errors of the core. Arithmetic on sizes, indices and the opacity is 16- or 32-bit
// signed, and leaving the type's range is an error, not a wrap-around; so is an array index
// outside its bounds. Handlers that guard their statements catch these per statement; nothing
// else swallows them.
#include <stdexcept>
#include <string>

namespace vitrel {

class RuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OverflowError : public RuntimeError {
 public:
  OverflowError() : RuntimeError("Overflow") {}
  explicit OverflowError(const std::string& what) : RuntimeError("Overflow: " + what) {}
};

class IndexOutOfRangeError : public RuntimeError {
 public:
  IndexOutOfRangeError() : RuntimeError("Subscript out of range") {}
  explicit IndexOutOfRangeError(const std::string& what)
      : RuntimeError("Subscript out of range: " + what) {}
};

// A platform operation (a control, the web view) reported that it could not do what it was asked.
class PlatformError : public RuntimeError {
 public:
  using RuntimeError::RuntimeError;
};

}  // namespace vitrel
