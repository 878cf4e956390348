// qiv-fluent-gen: compiles Fluent catalogs into a program at build time.
//
//   qiv-fluent-gen --namespace NS --header OUT.hpp --include-as PATH --source OUT.cpp
//                  [--scoped NAME --fallback TAG] [--source-locale TAG] TAG=FILE...
//
// The source file holds every catalog text as a constant and defines NS::res::catalog_source()
// (and, for a scoped catalog, NS::res::catalog() and NS::res::locales::register_catalog()).
// The header declares those and one typed accessor per message of the source-locale catalog in
// NS::res::str, so that a missing key or a wrong argument is a compile error.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qiv_localization/fluent_resource.hpp"

namespace {

struct Catalog {
  std::string tag;
  std::string path;
  std::string text;
};

const std::set<std::string> kKeywords = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
    "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct",
    "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename",
    "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq"};

bool is_cpp_identifier(const std::string& s) {
  if (s.empty() || kKeywords.contains(s)) return false;
  for (char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return !(s[0] >= '0' && s[0] <= '9');
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A C++ string literal for arbitrary bytes, in chunks the compiler accepts.
std::string literal(const std::string& text) {
  std::string out = "\"";
  std::size_t column = 0;
  for (unsigned char c : text) {
    if (column > 100) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c == '\n') {
      out += "\\n\"\n    \"";
      column = 0;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Octal escapes end after three digits, so a following digit cannot extend them.
      out += '\\';
      out += static_cast<char>('0' + ((c >> 6) & 7));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    } else if (c == '?') {
      out += "\\?";  // no trigraphs
    } else {
      out += static_cast<char>(c);
    }
    ++column;
  }
  out += "\"";
  return out;
}

int usage() {
  std::cerr << "usage: qiv-fluent-gen --namespace NS --header OUT.hpp --include-as PATH --source OUT.cpp "
               "[--scoped NAME --fallback TAG] [--source-locale TAG] TAG=FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) try {
  std::string ns, header, include_as, source, scoped, fallback = "en", source_locale = "en";
  std::vector<Catalog> catalogs;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    auto value = [&]() -> std::string {
      if (k + 1 >= argc) throw std::runtime_error(a + " needs a value");
      return argv[++k];
    };
    if (a == "--namespace") ns = value();
    else if (a == "--header") header = value();
    else if (a == "--include-as") include_as = value();
    else if (a == "--source") source = value();
    else if (a == "--scoped") scoped = value();
    else if (a == "--fallback") fallback = value();
    else if (a == "--source-locale") source_locale = value();
    else if (a.find('=') != std::string::npos) {
      const std::size_t eq = a.find('=');
      catalogs.push_back({a.substr(0, eq), a.substr(eq + 1), read_file(a.substr(eq + 1))});
    } else {
      return usage();
    }
  }
  if (ns.empty() || header.empty() || source.empty() || include_as.empty() || catalogs.empty()) return usage();

  const Catalog* primary = nullptr;
  for (const Catalog& c : catalogs) {
    if (c.tag == source_locale) primary = &c;
    auto res = qiv_localization::fluent::Resource(c.text);
    for (const auto& e : res.errors()) {
      std::cerr << c.path << ":" << e.line << ": warning: " << e.code << ": " << e.message << "\n";
    }
  }
  if (!primary) throw std::runtime_error("no catalog for the source locale " + source_locale);
  const qiv_localization::fluent::Resource res(primary->text);

  std::string inputs;
  for (const Catalog& c : catalogs) inputs += (inputs.empty() ? "" : ", ") + c.path.substr(c.path.rfind('/') + 1);

  std::ostringstream h;
  h << "// Generated by qiv-fluent-gen from " << inputs << " (" << ns << "); do not edit.\n"
    << "#pragma once\n\n#include <utility>\n\n#include \"qiv_localization/localized_text.hpp\"\n\n"
    << "namespace " << ns << "::res {\n\n"
    << "// The compiled catalogs, one (locale tag, Fluent source) pair per language.\n"
    << "qiv_localization::CatalogSource catalog_source();\n";
  if (!scoped.empty()) {
    h << "// The scoped catalog \"" << scoped << "\" (fallback \"" << fallback << "\").\n"
      << "const qiv_localization::ScopedCatalog& catalog();\n"
      << "namespace locales {\ninline void register_catalog() { qiv_localization::register_catalog(catalog()); }\n}"
      << "  // namespace locales\n";
  }
  h << "\n}  // namespace " << ns << "::res\n\nnamespace " << ns << "::res::str {\n\n";
  std::set<std::string> seen;
  for (std::string_view id_view : res.message_ids()) {
    const std::string id(id_view);
    if (!seen.insert(id).second) continue;
    if (!is_cpp_identifier(id)) {
      throw std::runtime_error(primary->path + ": message id \"" + id + "\" is not a C++ identifier");
    }
    const auto vars = res.variables_of(id);
    std::string start = scoped.empty() ? "qiv_localization::tr(\"" + id + "\")"
                                       : "qiv_localization::tr_in(::" + ns + "::res::catalog(), \"" + id + "\")";
    if (vars.empty()) {
      h << "inline qiv_localization::LocalizedText " << id << "() { return " << start << "; }\n";
      continue;
    }
    h << "template <";
    for (std::size_t k = 0; k < vars.size(); ++k) h << (k ? ", " : "") << "qiv_localization::IntoFArg A" << k;
    h << ">\nqiv_localization::LocalizedText " << id << "(";
    for (std::size_t k = 0; k < vars.size(); ++k) {
      std::string param(vars[k]);
      std::replace(param.begin(), param.end(), '-', '_');
      if (kKeywords.contains(param)) param += '_';
      h << (k ? ", " : "") << "A" << k << "&& " << param;
    }
    h << ") {\n  return " << start;
    for (std::size_t k = 0; k < vars.size(); ++k) {
      std::string param(vars[k]);
      std::replace(param.begin(), param.end(), '-', '_');
      if (kKeywords.contains(param)) param += '_';
      h << "\n      .arg(\"" << vars[k] << "\", std::forward<A" << k << ">(" << param << "))";
    }
    h << ";\n}\n";
  }
  h << "\n}  // namespace " << ns << "::res::str\n";

  std::ostringstream s;
  s << "// Generated by qiv-fluent-gen from " << inputs << " (" << ns << "); do not edit.\n"
    << "#include \"" << include_as << "\"\n\nnamespace " << ns << "::res {\n\nnamespace {\n\n";
  for (std::size_t k = 0; k < catalogs.size(); ++k) {
    s << "// " << catalogs[k].tag << "\nconstexpr char kSource" << k << "[] =\n    " << literal(catalogs[k].text)
      << ";\n\n";
  }
  s << "constexpr qiv_localization::CatalogEntry kEntries[] = {\n";
  for (std::size_t k = 0; k < catalogs.size(); ++k) {
    s << "    {\"" << catalogs[k].tag << "\", {kSource" << k << ", sizeof kSource" << k << " - 1}},\n";
  }
  s << "};\n\n}  // namespace\n\nqiv_localization::CatalogSource catalog_source() { return kEntries; }\n";
  if (!scoped.empty()) {
    s << "\nconst qiv_localization::ScopedCatalog& catalog() {\n"
      << "  static const qiv_localization::ScopedCatalog instance{\"" << scoped << "\", \"" << fallback
      << "\", kEntries};\n  return instance;\n}\n";
  }
  s << "\n}  // namespace " << ns << "::res\n";

  auto write_if_changed = [](const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream old;
      old << in.rdbuf();
      if (old.str() == text) return;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
  };
  write_if_changed(header, h.str());
  write_if_changed(source, s.str());
  return 0;
} catch (const std::exception& e) {
  std::cerr << "qiv-fluent-gen: " << e.what() << "\n";
  return 1;
}
