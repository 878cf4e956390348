/*
 * Turns SVG path text into absolute segments, or into nothing if any part is malformed. Reader
 * walks the text with a single index and skips separators before a token; parse_svg_path takes a
 * command letter, then its argument groups, until the text ends. Two points carry over between
 * commands: the current point, to which relative arguments are added, and the subpath start, to
 * which Z returns.
 */
#include "svg_path.hpp"

#include <cctype>
#include <charconv>

namespace qiv_spec::detail {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view d) : d_(d) {}

  void skip_separators() {
    while (i_ < d_.size() && (std::isspace(static_cast<unsigned char>(d_[i_])) || d_[i_] == ',')) ++i_;
  }
  bool at_end() {
    skip_separators();
    return i_ >= d_.size();
  }
  bool at_number() {
    skip_separators();
    if (i_ >= d_.size()) return false;
    char c = d_[i_];
    return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
  }
  std::optional<char> command() {
    skip_separators();
    if (i_ >= d_.size() || !std::isalpha(static_cast<unsigned char>(d_[i_]))) return std::nullopt;
    return d_[i_++];
  }
  std::optional<double> number() {
    if (!at_number()) return std::nullopt;
    // from_chars rejects a leading plus, so it is skipped by hand. Parsing stops where the number
    // ends, so "10-5" yields 10 and then -5 without a separator.
    if (d_[i_] == '+') ++i_;
    double v = 0;
    auto [end, ec] = std::from_chars(d_.data() + i_, d_.data() + d_.size(), v);
    if (ec != std::errc{}) return std::nullopt;
    i_ = static_cast<std::size_t>(end - d_.data());
    return v;
  }
  // Takes a single character, because arc flags may be packed: "01" is two flags, where number()
  // would read one value.
  std::optional<bool> flag() {
    skip_separators();
    if (i_ >= d_.size() || (d_[i_] != '0' && d_[i_] != '1')) return std::nullopt;
    return d_[i_++] == '1';
  }

 private:
  std::string_view d_;
  std::size_t i_ = 0;
};

int arg_count(char upper) {
  switch (upper) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    case 'Z': return 0;
    default: return -1;
  }
}

}  // namespace

std::optional<std::vector<PathSegment>> parse_svg_path(std::string_view d) {
  Reader r(d);
  std::vector<PathSegment> out;
  qiv_geometry::Point current, start;
  bool first = true;
  while (!r.at_end()) {
    auto cmd = r.command();
    if (!cmd) return std::nullopt;
    const bool rel = std::islower(static_cast<unsigned char>(*cmd));
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(*cmd)));
    const int n = arg_count(up);
    if (n < 0 || (first && up != 'M')) return std::nullopt;
    first = false;
    // Z has no arguments and must leave here: the code below would call back() on an empty point
    // list.
    if (up == 'Z') {
      out.push_back({'Z', {}});
      current = start;
      continue;
    }
    // Forces the first group to be read, so a bare "L" fails instead of being accepted without
    // points.
    bool once = false;
    // A command letter may be followed by several argument groups.
    while (!once || r.at_number()) {
      once = true;
      double a[7];
      for (int k = 0; k < n; ++k) {
        if (up == 'A' && (k == 3 || k == 4)) {
          auto f = r.flag();
          if (!f) return std::nullopt;
          a[k] = *f;
          continue;
        }
        auto v = r.number();
        if (!v) return std::nullopt;
        a[k] = *v;
      }
      // The base stays fixed for the whole group, so the control and end points of a relative
      // curve are measured from the same point.
      const qiv_geometry::Point base = rel ? current : qiv_geometry::Point{};
      PathSegment seg{up, {}};
      switch (up) {
        case 'H': seg.points.push_back({(rel ? current.x : 0) + a[0], current.y}); seg.command = 'L'; break;
        case 'V': seg.points.push_back({current.x, (rel ? current.y : 0) + a[0]}); seg.command = 'L'; break;
        case 'A': seg.points.push_back(base + qiv_geometry::Point{a[5], a[6]}); break;
        default:
          for (int k = 0; k < n; k += 2) seg.points.push_back(base + qiv_geometry::Point{a[k], a[k + 1]});
      }
      current = seg.points.back();
      if (up == 'M') {
        start = current;
        // Further pairs after a move are lines.
        out.push_back(seg);
        // rel is kept, so "m1 1 2 2" gives a move to (1,1) and a line to (3,3).
        up = 'L';
        continue;
      }
      out.push_back(std::move(seg));
    }
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace qiv_spec::detail
