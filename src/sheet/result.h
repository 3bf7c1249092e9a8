// Errors as values: a result holds either a value or a one-line message.
//
// Readers and command bodies return these; nothing throws across a module
// boundary. A caller that adds context replaces the message (the entry point
// prints only the outermost one).

#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vexo {

// A failure message. Constructed explicitly so that a string is never taken
// for a value by accident.
struct Error {
  std::string message;
  explicit Error(std::string m) : message(std::move(m)) {}
};

// A value of T or an Error.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::move(error)) {}  // NOLINT
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // The message; only valid when !ok().
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

// Success or an Error, for operations that return nothing.
class Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error.message)) {}  // NOLINT
  static Status Ok() { return Status(); }
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

}  // namespace vexo
