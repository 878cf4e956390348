#pragma once
// The reply to one step, written as one compact JSON object with its keys in a fixed order:
// id_evidence (when not empty), ok, error (when present), retryable, png_base64 (when
// present), screenshot_unsupported, capture_revision, fast_animations, data, memory_sample
// (each when present), main_thread_stalled (only when true). `fast_retry` is never written:
// the waiting loop retries such a failure after 16 ms instead of 100 ms.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qiv_script_protocol/step.hpp"

namespace qiv_script_protocol {

struct IdEvidence {
  std::string family;
  EvidenceClass evidence = EvidenceClass::Interaction;
  bool operator==(const IdEvidence&) const = default;
};

struct MemorySample {
  std::optional<std::uint64_t> bytes;  // none: the measurement failed
  std::string metric = "physical_footprint";
  bool operator==(const MemorySample&) const = default;
};

struct Reply {
  std::vector<IdEvidence> id_evidence;
  bool ok = false;
  std::optional<std::string> error;
  bool retryable = false;
  std::optional<std::string> png_base64;
  bool screenshot_unsupported = false;
  std::optional<std::uint32_t> capture_revision;
  std::optional<bool> fast_animations;
  std::optional<JsonText> data;
  std::optional<MemorySample> memory_sample;
  bool main_thread_stalled = false;
  bool fast_retry = false;

  static Reply success() {
    Reply r;
    r.ok = true;
    return r;
  }
  static Reply success_with(JsonText data) {
    Reply r = success();
    r.data = std::move(data);
    return r;
  }
  static Reply fail(std::string message, bool retryable) {
    Reply r;
    r.error = std::move(message);
    r.retryable = retryable;
    return r;
  }

  bool operator==(const Reply&) const = default;
};

// The compact JSON text of a reply, without the newline; {"ok":false} when a text in it is
// not UTF-8 (or data is not JSON) and so cannot be written.
std::string encode_reply(const Reply& reply);
// Appends a JSON string literal; false (nothing appended) when the text is not UTF-8.
bool append_json_string(std::string& out, std::string_view text);

}  // namespace qiv_script_protocol
