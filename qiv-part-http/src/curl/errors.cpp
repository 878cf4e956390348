/*
 * Turns libcurl result codes into HttpError values and initialises libcurl once per process.
 * map_error groups codes by the kind of failure, and a code with no kind of its own becomes other
 * with its text. That text is the caller's detail, or libcurl's own wording when the detail is
 * empty. The DNS, connection, timeout and cancel kinds carry no text.
 */
#include "errors.hpp"

#include <mutex>

#include <fmt/format.h>

#include "messages.hpp"

namespace qiv_part_http::curl {

void global_init() {
  static std::once_flag once;
  // Threads that arrive during the first call wait until it has finished.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpError map_error(CURLcode code, std::string_view detail) {
  const std::string text = detail.empty() ? std::string(curl_easy_strerror(code)) : std::string(detail);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpError::dns_failure();
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return HttpError::connection_failure();
    case CURLE_OPERATION_TIMEDOUT: return HttpError::timed_out();
    // A nonzero return from the progress callback or an abort from the read callback ends up here.
    case CURLE_ABORTED_BY_CALLBACK: return HttpError::cancelled();
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return HttpError::bad_url(text);
    case CURLE_GOT_NOTHING: return HttpError::other(std::string(messages::no_response));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      // These codes share one kind, so the message keeps the number:
      // CURLE_PEER_FAILED_VERIFICATION shows as 60.
      return HttpError::tls_failure(fmt::format(fmt::runtime(messages::tls_detail), text, static_cast<int>(code)));
    default: return HttpError::other(text);
  }
}

}  // namespace qiv_part_http::curl
