/*
 * Writes a Reply as one JSON object by appending to a string, without building a JSON tree.
 * encode_reply fixes the order of the members and leaves out optional ones that are unset, while
 * append_json_string does the escaping. If any text cannot be encoded, the whole result is
 * replaced by a minimal failure reply, so no partial object gets out.
 */
#include "qiv_script_protocol/reply.hpp"

#include <charconv>

#include "qiv_process/env.hpp"

namespace qiv_script_protocol {
namespace {

void append_uint(std::string& out, std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
  out.append(buffer, end);
}

void append_bool(std::string& out, bool v) { out += v ? "true" : "false"; }

}  // namespace

// Returns false on invalid UTF-8, before out is touched. Bytes from 0x80 up are copied as they
// are.
bool append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (!qiv_process::valid_utf8(text)) return false;
  out.reserve(out.size() + text.size() + 2);
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return true;
}

std::string encode_reply(const Reply& r) {
  std::string out;
  out.reserve(96 + (r.png_base64 ? r.png_base64->size() : 0) + (r.data ? r.data->text.size() : 0));
  // Once this is false, later appends are skipped by the short circuit. The broken text in out
  // does not matter, since it is dropped at the end.
  bool good = true;
  out += '{';
  if (!r.id_evidence.empty()) {
    out += "\"id_evidence\":[";
    for (std::size_t i = 0; i < r.id_evidence.size(); ++i) {
      if (i) out += ',';
      out += "{\"family\":";
      good = good && append_json_string(out, r.id_evidence[i].family);
      out += ",\"class\":\"";
      out += evidence_class_name(r.id_evidence[i].evidence);
      out += "\"}";
    }
    // The comma sits here because "ok" follows without one. Later members bring their own leading
    // comma.
    out += "],";
  }
  out += "\"ok\":";
  append_bool(out, r.ok);
  if (r.error) {
    out += ",\"error\":";
    good = good && append_json_string(out, *r.error);
  }
  out += ",\"retryable\":";
  append_bool(out, r.retryable);
  if (r.png_base64) {
    out += ",\"png_base64\":";
    good = good && append_json_string(out, *r.png_base64);
  }
  out += ",\"screenshot_unsupported\":";
  append_bool(out, r.screenshot_unsupported);
  if (r.capture_revision) {
    out += ",\"capture_revision\":";
    append_uint(out, *r.capture_revision);
  }
  if (r.fast_animations) {
    out += ",\"fast_animations\":";
    append_bool(out, *r.fast_animations);
  }
  if (r.data) {
    out += ",\"data\":";
    // The data is inserted unescaped, so it must already be valid JSON. Only emptiness is checked
    // here.
    good = good && !r.data->text.empty();
    out += r.data->text;
  }
  if (r.memory_sample) {
    out += ",\"memory_sample\":{\"bytes\":";
    if (r.memory_sample->bytes) append_uint(out, *r.memory_sample->bytes);
    else out += "null";
    out += ",\"metric\":";
    good = good && append_json_string(out, r.memory_sample->metric);
    out += '}';
  }
  if (r.main_thread_stalled) out += ",\"main_thread_stalled\":true";
  out += '}';
  if (!good) return "{\"ok\":false}";
  return out;
}

}  // namespace qiv_script_protocol
