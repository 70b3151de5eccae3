// The one error model of the core: a function that can fail returns a Status
// (or a Result<T>) whose message names what failed, with the path and the OS
// reason. Nothing throws across module boundaries. A declined Status is the
// user's "No" to a question (the big-file question): nothing was done, and
// the window shows no error for it.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zp {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Fail(std::string message) {
    Status s;
    s.failed_ = true;
    s.message_ = std::move(message);
    return s;
  }
  static Status Declined(std::string message) {
    Status s = Fail(std::move(message));
    s.declined_ = true;
    return s;
  }
  bool ok() const { return !failed_; }
  bool declined() const { return declined_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

 private:
  bool failed_ = false;
  bool declined_ = false;
  std::string message_;
};

// Either a value or the Status that explains why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Status failure) : status_(std::move(failure)) {}
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }
  bool declined() const { return status_.declined(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

// "<what> \"<path>\": <strerror(err)>"
std::string ErrnoMessage(const std::string& what, const std::string& path, int err);

}  // namespace zp
