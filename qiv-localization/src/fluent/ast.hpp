// Compact Fluent AST: every node lives in a flat array of its resource and is named by index;
// texts are (offset, length) pairs into the resource's copy of the source, so that most texts
// need no copy at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qiv_localization/fluent_resource.hpp"

namespace qiv_localization::fluent::ast {

// The top bit of off selects the buffer: clear = the source copy, set = the text built while
// parsing (dedented lines, unescaped literals).
struct Str {
  std::uint32_t off = 0;
  std::uint32_t len = 0;
};
inline constexpr std::uint32_t kBuilt = 0x80000000u;

// A pattern is a range of elements; count 0 with present == false means "no value".
struct Pattern {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  bool present = false;
};

enum class ElemKind : std::uint8_t { Text, Placeable };

struct Element {
  ElemKind kind;
  Str text;             // Text
  std::uint32_t expr;   // Placeable
};

enum class ExprKind : std::uint8_t {
  String,     // str = unescaped value
  Number,     // number, frac = fraction digits written in the literal, str = source text
  Variable,   // str = name
  Message,    // str = id, attr (len 0 = none)
  Term,       // str = id, attr, args
  Function,   // str = name, args
  Select,     // selector = expr index, variants range, default_variant
  Placeable,  // selector = inner expression
};

struct CallArgs {
  std::uint32_t positional_first = 0;  // into Resource::positional (expression indices)
  std::uint32_t positional_count = 0;
  std::uint32_t named_first = 0;       // into Resource::named
  std::uint32_t named_count = 0;
  bool present = false;
};

struct Expr {
  ExprKind kind;
  std::uint8_t frac = 0;
  bool has_attr = false;
  Str str;
  Str attr;
  double number = 0;
  std::uint32_t selector = 0;
  std::uint32_t variants_first = 0;
  std::uint32_t variants_count = 0;
  std::uint32_t default_variant = 0;
  CallArgs args;
};

struct NamedArg {
  Str name;
  std::uint32_t value;  // a String or Number expression
};

struct Variant {
  bool numeric = false;
  Str key;          // identifier, or the number's source text
  double number = 0;
  Pattern value;
};

struct Attribute {
  Str id;
  Pattern value;
};

struct Entry {
  Str id;
  Pattern value;
  std::uint32_t attrs_first = 0;
  std::uint32_t attrs_count = 0;
};

struct Data {
  std::string source;
  std::string built;
  std::vector<Element> elements;
  std::vector<Expr> exprs;
  std::vector<std::uint32_t> positional;
  std::vector<NamedArg> named;
  std::vector<Variant> variants;
  std::vector<Attribute> attrs;
  std::vector<Entry> messages;
  std::vector<Entry> terms;
  std::vector<SyntaxError> errors;

  std::string_view view(Str s) const {
    const std::string& buf = (s.off & kBuilt) ? built : source;
    return {buf.data() + (s.off & ~kBuilt), s.len};
  }
};

}  // namespace qiv_localization::fluent::ast
