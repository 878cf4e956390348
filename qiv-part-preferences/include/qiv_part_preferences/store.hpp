#pragma once
// Key-value stores of UTF-8 strings that the typed layer reads and writes.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qiv_part_preferences {

class Store {
 public:
  virtual ~Store() = default;
  virtual std::optional<std::string> get(std::string_view key) = 0;
  // True when the store accepted and persisted the write.
  virtual bool set(std::string_view key, std::string_view value) = 0;
  // True when a value existed.
  virtual bool remove(std::string_view key) = 0;
};

// Forwards to the native functions (the preferences file of the application).
class NativeStore final : public Store {
 public:
  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  bool remove(std::string_view key) override;
};

// In memory, for tests and previews; one thread only.
class MemoryStore final : public Store {
 public:
  std::optional<std::string> get(std::string_view key) override;
  bool set(std::string_view key, std::string_view value) override;
  bool remove(std::string_view key) override;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace qiv_part_preferences
