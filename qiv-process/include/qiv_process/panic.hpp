#pragma once
// The fatal-error exception of the framework and reading the text out of whatever was thrown.

#include <exception>
#include <optional>
#include <string>

namespace qiv_process {

// Fatal misuse. The message is kept exactly as given (it begins with the module's name and a colon).
class Panic : public std::exception {
public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

[[noreturn]] void panic(std::string message);

// The text carried by a thrown value: any std::exception's what(), a thrown std::string,
// std::string_view or C string. None for anything else (or a null pointer).
std::optional<std::string> panic_message(std::exception_ptr error) noexcept;

}  // namespace qiv_process
