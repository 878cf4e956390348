// A parsed Fluent resource. Parsing never fails: every entry that does not parse becomes junk,
// is reported in errors(), and the entries around it are kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qiv_localization::fluent {

namespace ast {
struct Data;
}

struct SyntaxError {
  std::uint32_t line = 0;        // 1-based line where the junk entry starts
  std::uint32_t error_line = 0;  // 1-based line and column of the fault itself
  std::uint32_t error_column = 0;
  std::string code;     // "E0003"
  std::string message;  // "Expected token: \"=\""
  std::string junk;     // the skipped text
};

class Resource {
 public:
  explicit Resource(std::string_view source);
  ~Resource();
  Resource(const Resource&) = delete;
  Resource& operator=(const Resource&) = delete;

  static std::shared_ptr<const Resource> parse(std::string_view source) {
    return std::make_shared<const Resource>(source);
  }

  const std::vector<SyntaxError>& errors() const;
  // Message ids in source order (terms excluded).
  std::vector<std::string_view> message_ids() const;
  // The variables a message uses, in first-use order, including those of the messages it
  // references (they share its arguments); terms have their own arguments and are not followed.
  std::vector<std::string_view> variables_of(std::string_view id) const;

  const ast::Data& data() const { return *data_; }

 private:
  std::unique_ptr<ast::Data> data_;
};

}  // namespace qiv_localization::fluent
