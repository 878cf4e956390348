/*
 * Runs one HTTP request described by command-line arguments and prints the response as plain text
 * or JSON. parse() turns the arguments into Options or throws Usage; run() then builds the request
 * and the client from them, fetches into memory or into a file, and picks the exit code. That code
 * is 0 on success, 1 when the exchange fails, 2 for wrong usage and 3 when --fail meets a status
 * of 400 or more. Output goes to the streams passed in, with hops, warnings and plain-text errors
 * kept on the error stream.
 */
#include "http_cli.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

#include "qiv_part_http/qiv_part_http.hpp"
#include "qiv_process/base64.hpp"
#include "qiv_process/env.hpp"

namespace qiv_part_http::cli {

namespace {

// Printed on the output stream for --help and on the error stream after a usage mistake.
constexpr std::string_view usage_text =
    "usage: qiv-http [options] URL\n"
    "  -X, --request METHOD      the method (GET, or POST when a body is given)\n"
    "  -H, --header 'Name: value' add a header (repeatable, order kept)\n"
    "  -d, --data TEXT           send TEXT as the body\n"
    "      --data-file PATH      send the file's bytes (- reads standard input)\n"
    "  -F, --form name=value     a multipart form field; name=@path sends a file\n"
    "  -u, --user user:password  Basic authorization\n"
    "      --bearer TOKEN        Bearer authorization\n"
    "  -A, --user-agent TEXT     the User-Agent\n"
    "  -b, --cookie-jar PATH     cookies from this file, saved back to it\n"
    "      --max-redirects N     follow at most N redirects (10; 0 follows none)\n"
    "      --timeout SECONDS     fail after this long without progress\n"
    "      --max-bytes N         the largest body accepted\n"
    "  -o, --output PATH         write the body to a file\n"
    "      --fail                exit 3 when the status is 400 or more\n"
    "      --json                print the response (or the error) as one JSON object\n"
    "  -v                        print each hop on standard error\n"
    "      --help                this text\n";

// Thrown by parse() and caught in run(). It does not derive from std::exception, so a handler for
// that type would miss it.
struct Usage {
  std::string message;
};

// An empty optional means the option was not given, which differs from an empty value: -d "" still
// sets a body of zero bytes and so selects POST.
struct Options {
  std::optional<Method> method;
  Headers headers;
  std::optional<Bytes> body;
  std::optional<Form> form;
  std::optional<std::pair<std::string, std::string>> user;
  std::optional<std::string> bearer;
  std::optional<std::string> agent;
  std::optional<std::string> jar;
  // The usage text states this default as well, so the two must change together.
  unsigned max_redirects = 10;
  std::optional<std::chrono::nanoseconds> timeout;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::string> output;
  bool fail = false, json = false, verbose = false, help = false;
  std::string url;
};

// An empty stream gives an engaged optional with no bytes, so an empty file counts as an empty
// body and not as a read failure.
std::optional<Bytes> read_all(std::istream& in) {
  // The extra parentheses keep this from being parsed as a function declaration.
  Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return out;
}

// Walks the arguments once, left to right. Repeated headers and form fields add up, while for
// other options with a value the last one wins. Checks that involve several options wait until the
// loop is done.
Options parse(const std::vector<std::string>& args, std::istream& in) {
  Options o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves i past it. The reference a was bound
    // earlier, so it still names the option in messages.
    auto value = [&](std::string_view what) -> const std::string& {
      if (i + 1 >= args.size()) throw Usage{a + " needs " + std::string(what)};
      return args[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "-X" || a == "--request") {
      const std::string& m = value("a method");
      o.method = Method::parse(m);
      if (!o.method) throw Usage{"unknown method " + m};
    } else if (a == "-H" || a == "--header") {
      const std::string& h = value("a header");
      const auto colon = h.find(':');
      if (colon == std::string::npos || colon == 0) throw Usage{"a header is written \"Name: value\", not " + h};
      // Splitting at the first colon lets the value contain more of them. Leading blanks are
      // dropped, so "X-A:  b:c" gives the name X-A and the value "b:c".
      std::string_view v = std::string_view(h).substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      o.headers.emplace_back(h.substr(0, colon), std::string(v));
    } else if (a == "-d" || a == "--data") {
      o.body = to_bytes(value("the body text"));
    } else if (a == "--data-file") {
      const std::string& path = value("a file");
      if (path == "-") {
        // Standard input is consumed during parsing, before any request is built.
        o.body = read_all(in);
      } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) throw Usage{"cannot read " + path};
        o.body = read_all(file);
      }
      if (!o.body) throw Usage{"cannot read " + path};
    } else if (a == "-F" || a == "--form") {
      const std::string& field = value("name=value");
      const auto eq = field.find('=');
      if (eq == std::string::npos || eq == 0) throw Usage{"a form field is written name=value or name=@path, not " + field};
      // Created by the first field only, so later fields join the same form.
      if (!o.form) o.form.emplace();
      // Only the first "=" separates: "a=b=c" is the field a with the value "b=c".
      const std::string name = field.substr(0, eq), rest = field.substr(eq + 1);
      if (rest.starts_with("@")) {
        const std::string path = rest.substr(1);
        std::ifstream file(path, std::ios::binary);
        if (!file) throw Usage{"cannot read " + path};
        auto data = read_all(file);
        if (!data) throw Usage{"cannot read " + path};
        const auto slash = path.find_last_of('/');
        // Sends just the last path component as the file name: "@dir/a.txt" is announced as
        // "a.txt".
        o.form->file(name, slash == std::string::npos ? path : path.substr(slash + 1), "application/octet-stream", std::move(*data));
      } else {
        o.form->text(name, rest);
      }
    } else if (a == "-u" || a == "--user") {
      const std::string& u = value("user:password");
      const auto colon = u.find(':');
      // Without a colon the password is empty. Only the first colon splits, so "a:b:c" is the user
      // a with the password "b:c".
      o.user = colon == std::string::npos ? std::pair{u, std::string()} : std::pair{u.substr(0, colon), u.substr(colon + 1)};
    } else if (a == "--bearer") {
      o.bearer = value("a token");
    } else if (a == "-A" || a == "--user-agent") {
      o.agent = value("a text");
    } else if (a == "-b" || a == "--cookie-jar") {
      o.jar = value("a file");
    } else if (a == "--max-redirects") {
      const std::string& n = value("a number");
      auto parsed = qiv_process::parse_number<unsigned>(n);
      if (!parsed) throw Usage{"--max-redirects needs a number, not " + n};
      o.max_redirects = *parsed;
    } else if (a == "--timeout") {
      const std::string& s = value("a number of seconds");
      auto seconds = qiv_process::parse_number<double>(s);
      // The upper bound protects the conversion below: 1e9 seconds are 1e18 nanoseconds, which
      // still fit a signed 64-bit integer. The isfinite test turns away infinity and NaN.
      if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > 1e9)
        throw Usage{"--timeout needs a positive number of seconds, not " + s};
      // Fractions are kept: 1.5 seconds become 1,500,000,000 nanoseconds.
      o.timeout = std::chrono::nanoseconds(static_cast<std::int64_t>(*seconds * 1e9));
    } else if (a == "--max-bytes") {
      const std::string& n = value("a number");
      auto parsed = qiv_process::parse_number<std::uint64_t>(n);
      if (!parsed) throw Usage{"--max-bytes needs a number, not " + n};
      o.max_bytes = *parsed;
    } else if (a == "-o" || a == "--output") {
      o.output = value("a file");
    } else if (a == "--fail") {
      o.fail = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "-v") {
      o.verbose = true;
    } else if (a.size() > 1 && a.front() == '-') {
      throw Usage{"unknown option " + a};
    } else {
      // A lone "-" also lands here, because the option test above asks for more than one
      // character.
      positional.push_back(a);
    }
  }
  // Help needs no URL, so it skips the checks below; a bad option anywhere on the line has already
  // thrown.
  if (o.help) return o;
  if (positional.empty()) throw Usage{"no URL given"};
  if (positional.size() > 1) throw Usage{"one URL only, not " + positional[1]};
  if (o.body && o.form) throw Usage{"--data and --form cannot both give the body"};
  o.url = positional[0];
  return o;
}

// Writes an array of [name, value] pairs instead of an object, which keeps the order and repeated
// names such as Set-Cookie. No headers give [] and not null.
nlohmann::ordered_json headers_json(const Headers& headers) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& [n, v] : headers) out.push_back({n, v});
  return out;
}

void print_head(std::ostream& out, const std::string& version, std::uint16_t status, const Headers& headers) {
  out << "HTTP/" << version << ' ' << status << '\n';
  for (const auto& [n, v] : headers) out << n << ": " << v << '\n';
  out << '\n';
}

// Writes a single line. Bytes that are not valid UTF-8, possible in header values, are replaced;
// the default handler would throw.
std::string json_text(const nlohmann::ordered_json& j) { return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace); }

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in) {
  Options o;
  try {
    o = parse(args, in);
  } catch (const Usage& u) {
    err << "qiv-http: " << u.message << "\n" << usage_text;
    return 2;
  }
  if (o.help) {
    out << usage_text;
    return 0;
  }

  // Computed before the body and form are moved into the request.
  const bool has_body = o.body || o.form;
  // An explicit -X wins over both defaults, so -X GET with -d stays a GET.
  Request request(o.method.value_or(has_body ? Method::Post : Method::Get), o.url);
  // The setters are called on an rvalue, so each result is stored back before the next call.
  for (auto& [n, v] : o.headers) request = std::move(request).header(n, v);
  if (o.user) request = std::move(request).basic_auth(o.user->first, o.user->second);
  if (o.bearer) request = std::move(request).bearer(*o.bearer);
  if (o.body) request = std::move(request).body(std::move(*o.body));
  if (o.form) request = std::move(request).form(std::move(*o.form));
  if (o.timeout) request = std::move(request).timeout(*o.timeout);
  if (o.max_bytes) request = std::move(request).max_bytes(*o.max_bytes);

  auto builder = Client::builder();
  // Zero is its own policy here, not a limit of zero.
  builder.redirects(o.max_redirects == 0 ? Redirects::never() : Redirects::follow_up_to(o.max_redirects));
  std::shared_ptr<CookieJar> jar;
  if (o.jar) {
    // This shared pointer stays in run() so that finish() can save the jar after the exchange.
    jar = CookieJar::open(*o.jar);
    builder.cookies(Cookies::in(jar));
  } else {
    builder.cookies(Cookies::off());
  }
  if (o.agent) builder.user_agent(*o.agent);
  if (o.verbose) {
    err << "> " << request.method().name() << ' ' << o.url << '\n';
    // Having a callback makes it responsible for the decision, so it must answer with follow()
    // after printing the hop.
    builder.on_redirect([&err](const RedirectInfo& info, RedirectReply reply) {
      err << "< " << info.status << ' ' << info.from << '\n' << "> " << info.method.name() << ' ' << info.to << '\n';
      reply.follow();
    });
  }
  const Client client = builder.build();

  // In JSON mode the error goes to the normal output, so a reader finds one object there either
  // way. This path does not call save() on the cookie jar.
  auto fail_with = [&](const HttpError& e) {
    if (o.json) {
      out << json_text({{"error", {{"kind", kind_name(e.kind())}, {"message", e.text()}}}}) << '\n';
    } else {
      err << "qiv-http: " << e.text() << '\n';
    }
    return 1;
  };
  // A failed cookie save is only a warning and leaves the exit code alone. With --fail, status 400
  // gives 3 and 399 gives 0.
  auto finish = [&](std::uint16_t status) {
    if (jar && !jar->save()) err << "qiv-http: cannot save the cookies to " << *o.jar << '\n';
    return o.fail && status >= 400 ? 3 : 0;
  };

  // The body goes to the file, so the output stream gets only the head, or a JSON object with the
  // byte count and the path.
  if (o.output) {
    auto r = client.fetch_to_file(std::move(request), *o.output);
    if (!r) return fail_with(r.error());
    if (o.verbose) err << "< " << r->status << ' ' << r->url << '\n';
    if (o.json) {
      out << json_text({{"status", r->status}, {"url", r->url}, {"http_version", r->version}, {"headers", headers_json(r->headers)},
                        {"bytes", r->bytes}, {"output", *o.output}})
          << '\n';
    } else {
      print_head(out, r->version, r->status, r->headers);
    }
    return finish(r->status);
  }

  auto r = client.fetch(std::move(request));
  if (!r) return fail_with(r.error());
  if (o.verbose) err << "< " << r->status << ' ' << r->url << '\n';
  if (o.json) {
    nlohmann::ordered_json j = {{"status", r->status}, {"url", r->url}, {"http_version", r->version}, {"headers", headers_json(r->headers)}};
    const std::string_view text = as_text(r->body);
    // A JSON string cannot carry arbitrary bytes, so other bodies are Base64 under a different
    // key. Exactly one of the two keys is present, which tells the reader how to decode.
    if (qiv_process::valid_utf8(text)) {
      j["body"] = std::string(text);
    } else {
      j["body_base64"] = qiv_process::base64::encode(r->body);
    }
    out << json_text(j) << '\n';
  } else {
    print_head(out, r->version, r->status, r->headers);
    // Written by length, so zero bytes pass through, and no newline is added after the body.
    out.write(reinterpret_cast<const char*>(r->body.data()), static_cast<std::streamsize>(r->body.size()));
  }
  out.flush();
  return finish(r->status);
}

}  // namespace qiv_part_http::cli
