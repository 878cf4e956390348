// A Fluent bundle: the messages and terms of one language, the functions messages may call and
// the locale services (numbers, dates, plural rules) used while resolving them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qiv_localization/fluent_resource.hpp"
#include "qiv_localization/fluent_value.hpp"

namespace qiv_localization::fluent {

namespace ast {
struct Pattern;
struct Entry;
}  // namespace ast

// Locale services of a bundle. The base class writes plain ASCII numbers and ISO dates and
// knows no plural rules (only exact numeric variant keys match).
class Intl {
 public:
  virtual ~Intl();
  virtual void write_number(double value, const NumberOptions& options, std::string& out);
  virtual void write_date_time(const FluentDateTime& value, std::string& out);
  // "zero", "one", "two", "few", "many" or "other" for the number as it would be written.
  virtual std::string_view plural_category(double value, const NumberOptions& options);
};

struct NamedValue {
  std::string_view name;
  FluentValue value;
};

using Function =
    std::function<FluentValue(std::span<const FluentValue> positional, std::span<const NamedValue> named)>;

// A resolvable pattern inside a bundle's resources.
struct PatternRef {
  const Resource* resource = nullptr;
  const ast::Pattern* pattern = nullptr;
};

class Message {
 public:
  Message(const Resource* resource, const ast::Entry* entry) : resource_(resource), entry_(entry) {}
  std::optional<PatternRef> value() const;
  std::optional<PatternRef> attribute(std::string_view name) const;

 private:
  const Resource* resource_;
  const ast::Entry* entry_;
};

class Bundle {
 public:
  explicit Bundle(std::string locale);
  ~Bundle();
  Bundle(Bundle&&) noexcept;
  Bundle& operator=(Bundle&&) noexcept;

  const std::string& locale() const { return locale_; }

  // Adds the entries of a resource; an id that is already present keeps its first definition
  // and is reported.
  std::vector<std::string> add_resource(std::shared_ptr<const Resource> resource);

  void add_function(std::string name, Function function);
  void set_intl(std::unique_ptr<Intl> intl);
  Intl& intl() const { return *intl_; }
  void set_use_isolating(bool on) { use_isolating_ = on; }
  bool use_isolating() const { return use_isolating_; }

  bool has_message(std::string_view id) const { return messages_.contains(id); }
  std::optional<Message> message(std::string_view id) const;

  // Resolves a pattern, appending to out. Resolver errors go to errors when given; the
  // fallback texts stay in the output either way.
  void write_pattern(PatternRef pattern, const FluentArgs* args, std::string& out,
                     std::vector<std::string>* errors = nullptr) const;
  std::string format_pattern(PatternRef pattern, const FluentArgs* args,
                             std::vector<std::string>* errors = nullptr) const {
    std::string out;
    write_pattern(pattern, args, out, errors);
    return out;
  }

  struct EntryRef {
    const Resource* resource;
    const ast::Entry* entry;
  };
  const EntryRef* find_message(std::string_view id) const;
  const EntryRef* find_term(std::string_view id) const;
  const Function* find_function(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::string locale_;
  std::vector<std::shared_ptr<const Resource>> resources_;
  std::unordered_map<std::string_view, EntryRef, Hash, std::equal_to<>> messages_;
  std::unordered_map<std::string_view, EntryRef, Hash, std::equal_to<>> terms_;
  std::vector<std::pair<std::string, Function>> functions_;  // a handful: a scan beats hashing
  std::unique_ptr<Intl> intl_;
  bool use_isolating_ = true;
};

}  // namespace qiv_localization::fluent
