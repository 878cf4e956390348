#pragma once
// What a transport can do. An exchange that needs a missing capability fails at its start with
// "not supported on this platform".

namespace qiv_part_http {

struct Capabilities {
  bool streaming = false;
  bool upload_streaming = false;
  bool upload_progress = false;
  bool manual_redirects = false;
  bool auth_questions = false;
  bool native_auth_schemes = false;
  bool server_trust = false;
  bool client_identity = false;
  bool platform_cookies = false;
  bool platform_cache = false;
  bool metrics = false;
  bool websockets = false;
  bool websocket_ping = false;
  bool websocket_headers = false;
  bool wait_for_connectivity = false;

  static constexpr Capabilities all() noexcept {
    return {true, true, true, true, true, true, true, true, true, true, true, true, true, true, true};
  }
  bool operator==(const Capabilities&) const = default;
};

}  // namespace qiv_part_http
