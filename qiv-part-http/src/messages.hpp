/*
 * Holds the fixed texts for log targets, errors and fatal misuse as compile-time constants, so
 * that code and tests compare against one spelling. Texts with {} are format patterns, and a
 * caller has to supply one argument per placeholder; the others are used as they stand. The
 * WebSocket code passes its patterns through fmt::runtime, so a placeholder without an argument
 * shows up as an exception at run time rather than as a compile error.
 */
#pragma once
// Every text this module shows, logs or fails with; tests use the same constants.

#include <string_view>

namespace qiv_part_http::messages {

inline constexpr std::string_view log_target = "qiv_part_http";
inline constexpr std::string_view log_target_curl = "qiv_part_http::curl";
inline constexpr std::string_view log_target_server = "qiv_part_http::testing";

// HttpError texts ({} is the payload).
inline constexpr std::string_view bad_url = "bad url: {}";
inline constexpr std::string_view timed_out = "request timed out";
inline constexpr std::string_view dns_failure = "host name resolution failed";
inline constexpr std::string_view connection_failure = "connection failed";
inline constexpr std::string_view network_restricted = "network restricted ({})";
inline constexpr std::string_view tls_failure = "TLS failure: {}";
inline constexpr std::string_view cancelled = "request cancelled";
inline constexpr std::string_view unsupported = "not supported on this platform";
inline constexpr std::string_view too_many_redirects = "too many redirects";
inline constexpr std::string_view unexpected_status = "unexpected status {}";
inline constexpr std::string_view response_too_large = "response exceeds {} bytes";

// "other" errors.
inline constexpr std::string_view aborted = "aborted";
// The WebSocket code uses this when the connection ends before the handshake reply is complete.
inline constexpr std::string_view no_response = "the exchange ended without a response";
inline constexpr std::string_view stream_already_sent = "the request body stream was already sent";
inline constexpr std::string_view no_stream_pair = "no stream pair for the upload";
// Given to sends and pings made while the socket is not open, and to those still waiting when it
// ends.
inline constexpr std::string_view websocket_closed = "the WebSocket is closed";
inline constexpr std::string_view invalid_header = "invalid header {}";
inline constexpr std::string_view head_too_large = "response head too large";
inline constexpr std::string_view body_cut_short = "the response body ended early";
inline constexpr std::string_view unsupported_url = "unsupported URL";
inline constexpr std::string_view transport_dropped = "the transport dropped the exchange";
// Takes two arguments, in this order.
inline constexpr std::string_view tls_detail = "{} ({})";
inline constexpr std::string_view untrusted_certificate = "the certificate is not trusted";
inline constexpr std::string_view file_open_failed = "cannot open {}: {}";
inline constexpr std::string_view file_write_failed = "cannot write {}: {}";
inline constexpr std::string_view responder_failed = "the simulated responder failed: {}";
// The argument is the status the server gave, such as "status 403", or "no upgrade" when no status
// could be read.
inline constexpr std::string_view websocket_handshake_failed = "the WebSocket handshake failed: {}";
inline constexpr std::string_view websocket_protocol_error = "WebSocket protocol error: {}";
// Takes the place of the protocol error text when the reader stops because a message or frame is
// too large.
inline constexpr std::string_view websocket_message_too_large = "WebSocket message too large";

// Simulation.
inline constexpr std::string_view simulated_failure = "simulated connection failure";
inline constexpr std::string_view unexpected_request = "unexpected HTTP request: {}";
inline constexpr std::string_view simulated_queue_full = "simulated WebSocket queue full";
inline constexpr std::string_view no_websocket_handler = "no simulated WebSocket handler for {}";

// Fatal misuse.
inline constexpr std::string_view blocking_on_transport_thread =
    "qiv-part-http: blocking call on the HTTP transport thread";
// Passed to panic by add_durations, so it ends in a panic and not in an HttpError.
inline constexpr std::string_view duration_overflow = "qiv-part-http: overflow when adding durations";

}  // namespace qiv_part_http::messages
