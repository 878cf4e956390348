/*
 * Builds a multipart/form-data body: each text or file call appends one part, and encode writes
 * the parts in the order they were added. The boundary is drawn once, at construction, and both
 * content_type and encode use it, so the header and the body have to come from the same form.
 */
#include "qiv_part_http/form.hpp"

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "qiv_process/sha256.hpp"

namespace qiv_part_http {

namespace {

// The counter separates calls within one process that read the same clock value. Twelve digest
// bytes give 24 hex digits, so with the prefix a boundary is 28 characters long.
std::string next_boundary() {
  static std::atomic<std::uint64_t> counter{0};
  const auto n = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const auto digest = qiv_process::sha256::digest(fmt::format("{}:{}", n, nanos));
  std::string out = "qiv-";
  for (std::size_t i = 0; i < 12; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// A name or file name inside a quoted Content-Disposition parameter: quotes and line breaks are
// percent-encoded as browsers do, so a part name cannot end the header or start another.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

// Drops CR, LF and NUL, so that a content type stays on its own header line.
std::string header_value(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

Form::Form() : boundary_(next_boundary()) {}

Form& Form::text(std::string name, std::string value) & {
  parts_.push_back(Part{std::move(name), std::nullopt, {}, to_bytes(value)});
  return *this;
}
// Inside the body the form is an lvalue, so the inner call picks the & overload and does not
// recurse.
Form&& Form::text(std::string name, std::string value) && { return std::move(text(std::move(name), std::move(value))); }

Form& Form::file(std::string name, std::string filename, std::string content_type, Bytes data) & {
  parts_.push_back(Part{std::move(name), std::move(filename), std::move(content_type), std::move(data)});
  return *this;
}
Form&& Form::file(std::string name, std::string filename, std::string content_type, Bytes data) && {
  return std::move(file(std::move(name), std::move(filename), std::move(content_type), std::move(data)));
}

std::string Form::content_type() const { return "multipart/form-data; boundary=" + boundary_; }

Bytes Form::encode() const {
  Bytes out;
  for (const Part& part : parts_) {
    append(out, "--" + boundary_ + "\r\n");
    append(out, "Content-Disposition: form-data; name=" + quoted(part.name));
    if (part.filename) append(out, "; filename=" + quoted(*part.filename));
    append(out, "\r\n");
    // Text parts carry an empty type and get no Content-Type line.
    if (!part.content_type.empty()) append(out, "Content-Type: " + header_value(part.content_type) + "\r\n");
    append(out, "\r\n");
    out.insert(out.end(), part.data.begin(), part.data.end());
    append(out, "\r\n");
  }
  // The trailing hyphens mark the end of the body; a form without parts encodes to this line
  // alone.
  append(out, "--" + boundary_ + "--\r\n");
  return out;
}

}  // namespace qiv_part_http
