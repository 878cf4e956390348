/*
 * Checks, formats and lists Fluent catalogs from the command line. The first argument picks the
 * command and the rest go to its function, which reads a file whole and parses it into a resource
 * before answering. Results go to one stream, usage and read errors to the other, and the return
 * value becomes the exit status. Nothing is kept between calls.
 */
#include "fluent_cli.hpp"

#include <charconv>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>

#include "number/icu_support.hpp"
#include "qiv_localization/fluent_bundle.hpp"
#include "qiv_localization/intl.hpp"

namespace qiv_localization::cli {

namespace {

constexpr const char* kUsage =
    "usage: qiv-fluent check FILE...\n"
    "       qiv-fluent format FILE ID[.ATTR] [--locale TAG] [--arg NAME=VALUE]... [--date NAME=YYYY-MM-DD]...\n"
    "       qiv-fluent keys FILE\n";

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  // An empty file yields an empty string here, so only a file that cannot be opened gives nullopt.
  ss << in.rdbuf();
  return ss.str();
}

// A plain decimal number: optional minus, digits, optional fraction.
bool is_decimal(std::string_view s) {
  // "-3.50" passes. "5.", ".5", "+5" and "1e3" do not, and format then passes them on as strings.
  std::size_t k = 0;
  if (k < s.size() && s[k] == '-') ++k;
  const std::size_t digits = k;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
  if (k == digits) return false;
  if (k < s.size() && s[k] == '.') {
    const std::size_t frac = ++k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    if (k == frac) return false;
  }
  return k == s.size();
}

bool is_iso_date(std::string_view s) {
  // The length test comes first, which keeps the fixed indexes below in range.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t k : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (s[k] < '0' || s[k] > '9') return false;
  }
  const int month = (s[5] - '0') * 10 + (s[6] - '0');
  const int day = (s[8] - '0') * 10 + (s[9] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

int check(std::span<const std::string> files, std::ostream& out, std::ostream& err) {
  if (files.empty()) {
    err << kUsage;
    return 2;
  }
  bool failed = false;
  for (const std::string& file : files) {
    auto text = read_file(file);
    if (!text) {
      err << "qiv-fluent: cannot read " << file << "\n";
      // The loop goes on, so one unreadable file does not hide the errors of those after it.
      failed = true;
      continue;
    }
    const fluent::Resource res(*text);
    for (const fluent::SyntaxError& e : res.errors()) {
      out << file << ":" << e.line << ": " << e.code << ": " << e.message << "\n";
    }
    failed = failed || !res.errors().empty();
  }
  return failed ? 1 : 0;
}

int format(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() < 2) {
    err << kUsage;
    return 2;
  }
  const std::string& file = args[0];
  const std::string& key = args[1];
  std::string locale = "en";
  fluent::FluentArgs fargs;
  for (std::size_t k = 2; k < args.size(); ++k) {
    const std::string& opt = args[k];
    // Options come in pairs. One without a value is refused here, before ++k reads past the end.
    if (k + 1 >= args.size() || (opt != "--locale" && opt != "--arg" && opt != "--date")) {
      err << kUsage;
      return 2;
    }
    const std::string& value = args[++k];
    if (opt == "--locale") {
      locale = value;
      continue;
    }
    const std::size_t eq = value.find('=');
    // The first '=' splits, so "a=b=c" gives name "a" and value "b=c". An empty name is refused,
    // an empty value is allowed.
    if (eq == std::string::npos || eq == 0) {
      err << "qiv-fluent: " << opt << " needs NAME=VALUE, got \"" << value << "\"\n";
      return 2;
    }
    const std::string name = value.substr(0, eq);
    const std::string v = value.substr(eq + 1);
    if (opt == "--date") {
      if (!is_iso_date(v)) {
        err << "qiv-fluent: --date needs YYYY-MM-DD, got \"" << v << "\"\n";
        return 2;
      }
      // DATETIME reads the date from its ISO text.
      fargs.set(name, fluent::FluentValue::string(v));
    } else if (is_decimal(v)) {
      double number = 0;
      // from_chars ignores the C locale, so '.' is the decimal point on every system.
      std::from_chars(v.data(), v.data() + v.size(), number);
      fargs.set(name, fluent::FluentValue::number(number));
    } else {
      fargs.set(name, fluent::FluentValue::string(v));
    }
  }
  auto text = read_file(file);
  if (!text) {
    err << "qiv-fluent: cannot read " << file << "\n";
    return 1;
  }
  auto res = fluent::Resource::parse(*text);
  // Syntax errors only warn here and formatting goes on, whereas check turns them into status 1.
  for (const fluent::SyntaxError& e : res->errors()) {
    err << file << ":" << e.line << ": warning: " << e.code << ": " << e.message << "\n";
  }
  // A tag that does not parse falls back to English without a message.
  fluent::Bundle bundle(detail::parse_locale(locale) ? locale : std::string("en"));
  intl::register_functions(bundle);
  bundle.add_resource(res);
  const std::size_t dot = key.find('.');
  // For "save.title" the id is "save" and the attribute "title". Without a dot, substr(0, npos)
  // takes the whole key.
  const auto message = bundle.message(std::string_view(key).substr(0, dot));
  std::optional<fluent::PatternRef> pattern;
  if (message) pattern = dot == std::string::npos ? message->value() : message->attribute(key.substr(dot + 1));
  // A missing message and a message lacking the requested value or attribute both leave the
  // pattern empty and end here.
  if (!pattern) {
    err << "qiv-fluent: " << file << ": no message " << key << "\n";
    return 1;
  }
  std::vector<std::string> errors;
  out << bundle.format_pattern(*pattern, &fargs, &errors) << "\n";
  // Formatting errors follow the printed text as warnings and leave the status at 0.
  for (const std::string& e : errors) err << "qiv-fluent: warning: " << e << "\n";
  return 0;
}

int keys(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    err << kUsage;
    return 2;
  }
  auto text = read_file(args[0]);
  if (!text) {
    err << "qiv-fluent: cannot read " << args[0] << "\n";
    return 1;
  }
  const fluent::Resource res(*text);
  for (std::string_view id : res.message_ids()) {
    out << id;
    const auto vars = res.variables_of(id);
    // Variables a and b print as "id: $a, $b"; without variables the line is the bare id.
    for (std::size_t k = 0; k < vars.size(); ++k) out << (k ? ", $" : ": $") << vars[k];
    out << "\n";
  }
  return 0;
}

}  // namespace

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  const std::string& command = args[0];
  // The empty check above makes subspan(1) valid. A command given alone gets an empty span and
  // reports usage itself.
  const auto rest = args.subspan(1);
  if (command == "check") return check(rest, out, err);
  if (command == "format") return format(rest, out, err);
  if (command == "keys") return keys(rest, out, err);
  err << kUsage;
  return 2;
}

}  // namespace qiv_localization::cli
