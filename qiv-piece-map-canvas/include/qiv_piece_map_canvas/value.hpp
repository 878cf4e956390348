/*
 * Gives null, booleans, numbers, text, colours and the composite kinds one type, so that code can
 * pass them around without templates. The constructors are implicit and pick the variant
 * alternative; the is_ tests read its index, and the as_ getters fetch by that same index. Callers
 * test first, since a getter for the wrong kind throws std::bad_variant_access. Copying an array,
 * object or formatted value copies a pointer to const content, so changing one means building a
 * new Value.
 */
#pragma once
// Value: the runtime value of the expression language, and of MVT feature properties.
// Numbers, booleans and colours are held inline; arrays, objects and formatted text are
// shared and immutable.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qiv_geometry/color.hpp"

namespace qiv_piece_map_canvas {

using qiv_geometry::Color;

// Declared early because arrays and objects contain Values; the variant can hold them only through
// a pointer.
class Value;

// A type of its own, so that the variant can tell an image name from a plain string.
struct ImageName {
  std::string name;
  bool operator==(const ImageName&) const = default;
};

struct FormattedSection {
  std::string text;
  std::optional<ImageName> image;
  std::optional<double> scale;
  std::optional<std::vector<std::string>> font_stack;
  std::optional<Color> color;
  bool operator==(const FormattedSection&) const = default;
};

struct Formatted {
  std::vector<FormattedSection> sections;
  bool operator==(const Formatted&) const = default;
  // The sections' texts joined.
  std::string text() const;
};

struct Collator {
  bool case_sensitive = false;
  bool diacritic_sensitive = false;
  std::optional<std::string> locale;
  bool operator==(const Collator&) const = default;
  // <0, 0, >0 after the folding the flags ask for.
  int compare(std::string_view a, std::string_view b) const;
};

using ValueArray = std::vector<Value>;
using ValueObject = std::vector<std::pair<std::string, Value>>;  // insertion order

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, double, std::string, Color, std::shared_ptr<const ValueArray>,
                               std::shared_ptr<const ValueObject>, std::shared_ptr<const Formatted>, ImageName,
                               Collator>;

  // Leaves the variant at its first alternative, monostate, which is null.
  Value() = default;
  Value(std::nullptr_t) {}                                  // NOLINT
  Value(bool b) : v_(b) {}                                  // NOLINT
  Value(double d) : v_(d) {}                                // NOLINT
  // Without this overload an int would convert equally well to bool and to double, and the call
  // would be ambiguous.
  Value(int i) : v_(static_cast<double>(i)) {}              // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}         // NOLINT
  // Keeps string literals as text: otherwise the built-in pointer-to-bool conversion would win
  // over std::string and "abc" would become true.
  Value(const char* s) : v_(std::string(s)) {}              // NOLINT
  Value(Color c) : v_(c) {}                                 // NOLINT
  Value(ValueArray a) : v_(std::make_shared<const ValueArray>(std::move(a))) {}    // NOLINT
  Value(ValueObject o) : v_(std::make_shared<const ValueObject>(std::move(o))) {}  // NOLINT
  Value(Formatted f) : v_(std::make_shared<const Formatted>(std::move(f))) {}      // NOLINT
  Value(ImageName i) : v_(std::move(i)) {}                                         // NOLINT
  Value(Collator c) : v_(std::move(c)) {}                                          // NOLINT

  // These indices follow the order of the alternatives in Storage. Inserting or moving one there
  // means renumbering both the tests and the getters below.
  bool is_null() const { return v_.index() == 0; }
  bool is_bool() const { return v_.index() == 1; }
  bool is_number() const { return v_.index() == 2; }
  bool is_string() const { return v_.index() == 3; }
  bool is_color() const { return v_.index() == 4; }
  bool is_array() const { return v_.index() == 5; }
  bool is_object() const { return v_.index() == 6; }
  bool is_formatted() const { return v_.index() == 7; }
  bool is_image() const { return v_.index() == 8; }
  bool is_collator() const { return v_.index() == 9; }

  bool as_bool() const { return std::get<1>(v_); }
  // Converts nothing: a boolean or a numeric string throws here.
  double as_number() const { return std::get<2>(v_); }
  const std::string& as_string() const { return std::get<3>(v_); }
  const Color& as_color() const { return std::get<4>(v_); }
  // The reference points into the shared content and lasts as long as some Value still holds it.
  const ValueArray& as_array() const { return *std::get<5>(v_); }
  const ValueObject& as_object() const { return *std::get<6>(v_); }
  const Formatted& as_formatted() const { return *std::get<7>(v_); }
  const ImageName& as_image() const { return std::get<8>(v_); }
  const Collator& as_collator() const { return std::get<9>(v_); }

  const Storage& storage() const { return v_; }
  // Deep equality (arrays and objects by content).
  bool operator==(const Value& other) const;

 private:
  Storage v_;
};

// A member of an object value, or null.
const Value* object_member(const ValueObject& object, std::string_view key);

}  // namespace qiv_piece_map_canvas
