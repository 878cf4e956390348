// Compact Fluent AST: every node lives in a flat array of its resource and is named by index;
// texts are (offset, length) pairs into the resource's copy of the source, so that most texts
// need no copy at all.
#pragma once

#include <cstdint>
#include <memory_resource>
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
  std::uint32_t positional_first = 0;  // into Data::positional (expression indices)
  std::uint32_t named_first = 0;       // into Data::named
  std::uint16_t positional_count = 0;
  std::uint16_t named_count = 0;
  bool present = false;
};

// Laid out to stay small: a catalog has about one expression per message.
struct Expr {
  ExprKind kind;
  std::uint8_t frac = 0;
  bool has_attr = false;
  std::uint32_t selector = 0;
  Str str;
  Str attr;
  double number = 0;
  std::uint32_t variants_first = 0;
  std::uint16_t variants_count = 0;
  std::uint16_t default_variant = 0;
  CallArgs args;
};
static_assert(sizeof(Expr) <= 56);

// Per-expression counts are 16-bit.
inline constexpr std::size_t kMaxListLength = 0xFFFF;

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

// Everything of one resource lives in one arena, so that a resource costs a handful of large
// allocations instead of one per array growth.
struct Data {
  explicit Data(std::size_t source_size) : arena(source_size * 5 + 4096) {}

  std::pmr::monotonic_buffer_resource arena;
  std::pmr::string source{&arena};
  std::pmr::string built{&arena};
  std::pmr::vector<Element> elements{&arena};
  std::pmr::vector<Expr> exprs{&arena};
  std::pmr::vector<std::uint32_t> positional{&arena};
  std::pmr::vector<NamedArg> named{&arena};
  std::pmr::vector<Variant> variants{&arena};
  std::pmr::vector<Attribute> attrs{&arena};
  std::pmr::vector<Entry> messages{&arena};
  std::pmr::vector<Entry> terms{&arena};
  std::vector<SyntaxError> errors;

  std::string_view view(Str s) const {
    const std::pmr::string& buf = (s.off & kBuilt) ? built : source;
    return {buf.data() + (s.off & ~kBuilt), s.len};
  }
};

}  // namespace qiv_localization::fluent::ast
