// One HTTP hop on libcurl. Sections: start and options; callbacks; completion and trust.
#include "exchange.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "config.hpp"
#include "errors.hpp"
#include "messages.hpp"
#include "qiv_part_http/url.hpp"
#include "qiv_process/env.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_part_http::curl {

namespace {

// Bytes allowed for one response head: 256 << 10 is 262144. on_header starts the count again at
// each status line.
constexpr std::size_t head_limit = 256u << 10;

// Exchange has several bases, so the pointer must have been made from an Exchange*, as configure()
// does with this. One made from a Driven* could point at the wrong address.
Exchange* self_of(void* p) { return static_cast<Exchange*>(p); }

// The buffer is not null-terminated, so the view takes its length from size * n. The fallback of 0
// is less than a header line's length, which makes libcurl end the transfer.
std::size_t header_cb(char* buffer, std::size_t size, std::size_t n, void* p) {
  return qiv_process::guard(std::size_t{0}, [&] { return self_of(p)->on_header(std::string_view(buffer, size * n)); });
}
std::size_t write_cb(char* buffer, std::size_t size, std::size_t n, void* p) {
  return qiv_process::guard(std::size_t{0}, [&] { return self_of(p)->on_body(buffer, size * n); });
}
// The fallback is an abort because 0 would tell libcurl that the body had ended normally.
std::size_t read_cb(char* buffer, std::size_t size, std::size_t n, void* p) {
  return qiv_process::guard(std::size_t{CURL_READFUNC_ABORT}, [&] { return self_of(p)->on_read(buffer, size * n); });
}
// A nonzero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. The two unnamed counts are
// the download's.
int progress_cb(void* p, curl_off_t, curl_off_t, curl_off_t ul_total, curl_off_t ul_now) {
  return qiv_process::guard(1, [&] { return self_of(p)->on_progress(ul_now, ul_total); });
}
// libcurl calls this while it sets up the TLS context, before the handshake, so the recorder is in
// place when the peer's chain is checked.
CURLcode ssl_ctx_cb(CURL*, void* ssl_ctx, void* p) {
  return qiv_process::guard(CURLE_ABORTED_BY_CALLBACK, [&] {
    install_verify_recorder(ssl_ctx, &self_of(p)->verify_record());
    return CURLE_OK;
  });
}

// The result is a view into the caller's text and must be copied to outlive it. Line ends are cut
// only from the back, so " text/html\r\n" gives "text/html".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Meant for the CURLINFO times ending in _T, which count microseconds: 152000 gives 0.152. A
// result of -1 means the time is not available.
double seconds(CURL* easy, CURLINFO info) {
  curl_off_t micros = -1;
  if (curl_easy_getinfo(easy, info, &micros) != CURLE_OK || micros < 0) return -1;
  return static_cast<double>(micros) / 1e6;
}

std::string version_name(long v) {
  switch (v) {
    case CURL_HTTP_VERSION_1_0: return "1.0";
    case CURL_HTTP_VERSION_1_1: return "1.1";
    case CURL_HTTP_VERSION_2_0: return "2";
    case CURL_HTTP_VERSION_3: return "3";
    default: return "";
  }
}

}  // namespace

Exchange::Exchange(std::shared_ptr<const TransportConfig> config, PreparedRequest request, std::shared_ptr<TransferSink> sink)
    : config_(std::move(config)), request_(std::move(request)), sink_(std::move(sink)) {}

// finish() releases the handle and the sink but not these two, since a trust retry can still need
// the open file.
Exchange::~Exchange() {
  if (file_ >= 0) ::close(file_);
  if (headers_) curl_slist_free_all(headers_);
}

// ---- start and options -------------------------------------------------------------------------

void Exchange::start() {
  // Only the web's schemes: libcurl would otherwise serve file://, gopher:// and the rest.
  const auto colon = request_.url.find("://");
  const std::string_view scheme = std::string_view(request_.url).substr(0, colon);
  // Failures found in start() reach the sink on the caller's thread, before start() returns. easy_
  // is still null then, so finish() has no handle to give back.
  if (colon == std::string::npos || !(ascii_iequal(scheme, "http") || ascii_iequal(scheme, "https")))
    return fail(HttpError::bad_url(std::string(messages::unsupported_url)));
  if (auto* stream = std::get_if<std::shared_ptr<BodyStream>>(&request_.payload)) {
    if (!*stream) return fail(HttpError::other(std::string(messages::no_stream_pair)));
    // stream_ is set only after the claim succeeds. Otherwise the finish() inside fail() would
    // clear the on_ready callback of the exchange that already holds this stream.
    if (!(*stream)->claim()) return fail(HttpError::other(std::string(messages::stream_already_sent)));
    stream_ = *stream;
  }
  if (request_.platform_cookies && config_->cookies) {
    auto url = Url::parse(request_.url);
    if (!url) return fail(url.error());
    std::string cookies = config_->cookies->header_for(*url);
    // The jar's cookies replace the request's own Cookie header. When the jar has none for this
    // URL, the request's header stays.
    if (!cookies.empty()) {
      remove_headers(request_.headers, "Cookie");
      request_.headers.emplace_back("Cookie", std::move(cookies));
    }
  }
  if (config_->cache && request_.uses_cache && request_.method == Method::Get && !Cache::bypassed(request_.headers)) {
    // Copied after the jar's cookies are in and before validators are added, so the cache's store
    // and refresh do not see the If-None-Match or If-Modified-Since added below.
    request_headers_ = request_.headers;
    caching_ = true;
    // A request with validators of its own gets the server's answer to them, untouched.
    const bool own_validators = has_header(request_.headers, "If-None-Match") || has_header(request_.headers, "If-Modified-Since");
    if (!own_validators) {
      cached_ = config_->cache->lookup(request_.url, request_.headers);
      // Freshness is a strict comparison, so an entry whose fresh_until equals now is already
      // stale and goes on to revalidation.
      if (cached_ && !cached_->must_revalidate && config_->cache->now() < cached_->fresh_until &&
          !Cache::forces_revalidation(request_.headers)) {
        // Even a cache hit is posted, so the sink hears about it on the engine thread, as it does
        // for a network response.
        Engine::get().post([self = shared_from_this()] { self->serve_cached(); });
        return;
      }
      if (cached_ && (cached_->etag || cached_->last_modified)) {
        if (cached_->etag) request_.headers.emplace_back("If-None-Match", *cached_->etag);
        if (cached_->last_modified) request_.headers.emplace_back("If-Modified-Since", *cached_->last_modified);
      } else {
        // A stale entry without an ETag or Last-Modified cannot be revalidated. Dropping it keeps
        // the rule emit_head() relies on: cached_ is set at a 304 only if this exchange added the
        // validators.
        cached_.reset();
      }
    }
  }
  Engine::get().post([self = shared_from_this()] { self->launch(); });
}

// The length is that of the stored body, which on_body() collected after libcurl had decoded it. A
// 1200-byte body gives "Content-Length: 1200" even if fewer bytes crossed the network.
static ResponseHead head_of(const CachedResponse& entry) {
  ResponseHead head;
  head.status = entry.status;
  head.headers = entry.headers;
  head.headers.emplace_back("Content-Length", std::to_string(entry.body.size()));
  head.url = entry.url;
  head.expected_length = entry.body.size();
  return head;
}

void Exchange::serve_cached() {
  if (cancelled_.load(std::memory_order_acquire) || !sink_) return finish();
  // finish() drops sink_, so a local copy is needed to call complete() afterwards. The flag is
  // read again before each later step because the sink may cancel from inside head() or data().
  auto sink = sink_;
  head_sent_ = true;
  sink->head(head_of(*cached_));
  if (!cached_->body.empty() && !cancelled_.load(std::memory_order_acquire)) sink->data(cached_->body);
  finish();
  if (!cancelled_.load(std::memory_order_acquire)) sink->complete();
}

void Exchange::launch() {
  if (cancelled_.load(std::memory_order_acquire) || !sink_) return finish();
  // configure() has already called fail() whenever it returns false, so its callers just return.
  if (!configure()) return;
  if (!Engine::get().add(easy_, shared_from_this())) fail(HttpError::other("libcurl refused the transfer"));
}

bool Exchange::configure() {
  Engine& engine = Engine::get();
  easy_ = engine.take_handle();
  if (!easy_) {
    fail(HttpError::other("libcurl could not create a handle"));
    return false;
  }
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A redirect reaches the sink as an ordinary response, because one exchange covers one hop.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  // libcurl writes into this buffer during the transfer, so it is a member that lives as long as
  // the exchange.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, ssl_ctx_cb);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
  curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 3600L);
  // Waits to learn whether a connection being set up can be multiplexed, rather than opening
  // another one at once.
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
  // Maps the priority onto HTTP/2 weights: 0 gives 1, 0.5 gives 1 + 127 = 128 and 1.0 gives 256,
  // the highest weight.
  if (request_.priority) curl_easy_setopt(e, CURLOPT_STREAM_WEIGHT, 1L + static_cast<long>(*request_.priority * 255.0f));

  // Pins: the client's for this host, or the key accepted after a trust question.
  std::vector<std::string> pins;
  for (const auto& p : request_.pins) pins.push_back(curl_pin(p));
  // Set by on_answer() before it calls configure() again. The accepted leaf's key is added only
  // when the request brought no pins; otherwise the request's pins stay in force.
  if (trust_retried_) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    if (pins.empty()) pins.push_back(accepted_pin_);
  }
  pins_.clear();
  // libcurl separates alternative pins with a semicolon, as in "sha256//A;sha256//B", and a match
  // with one of them is enough.
  for (const auto& p : pins) pins_ += (pins_.empty() ? "" : ";") + p;
  if (!pins_.empty()) curl_easy_setopt(e, CURLOPT_PINNEDPUBLICKEY, pins_.c_str());

  if (const auto& id = config_->options.identity) {
    // CURL_BLOB_COPY makes libcurl take its own copy, so the const_cast never leads to a write and
    // the local blob may go out of scope.
    curl_blob blob{const_cast<std::uint8_t*>(id->pkcs12_bytes.data()), id->pkcs12_bytes.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &blob);
    curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(e, CURLOPT_KEYPASSWD, id->password.c_str());
  }
  if (request_.native_auth) {
    // libcurl runs the challenge rounds itself. Their intermediate heads pass through on_header(),
    // where the next status line discards them.
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_NTLM | CURLAUTH_NEGOTIATE);
    curl_easy_setopt(e, CURLOPT_USERNAME, request_.native_auth->user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, request_.native_auth->password.c_str());
  }

  // Method and body.
  const Method method = request_.method;
  bool has_body = false;
  // A HEAD request sends no body, whatever it carries.
  if (method == Method::Head) {
    request_.payload = std::monostate{};
    stream_.reset();
  }
  if (auto* bytes = std::get_if<SharedBytes>(&request_.payload); bytes && *bytes) {
    body_ = bytes->get();
    has_body = true;
    // CURLOPT_POST is how a body is attached for other methods too; CURLOPT_CUSTOMREQUEST below
    // then changes just the method's name. A PUT with bytes is set up as a POST and sent as PUT.
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes. libcurl does not copy POSTFIELDS, so the
    // bytes must stay alive in request_ until the transfer ends.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_->data());
  } else if (auto* file = std::get_if<FilePayload>(&request_.payload)) {
    // A trust retry finds the file already open and reuses it. on_read() uses pread with its own
    // offset, so nothing has to be rewound on the descriptor.
    if (file_ < 0) file_ = ::open(file->path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file_ < 0 || ::fstat(file_, &st) != 0) {
      fail(HttpError::other(fmt::format(fmt::runtime(messages::file_open_failed), file->path.string(), std::strerror(errno))));
      return false;
    }
    file_size_ = static_cast<std::uint64_t>(st.st_size);
    has_body = true;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(file_size_));
    curl_easy_setopt(e, CURLOPT_READFUNCTION, read_cb);
    curl_easy_setopt(e, CURLOPT_READDATA, this);
  } else if (stream_) {
    has_body = true;
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    const auto length = stream_->length();
    // A size of -1 means unknown, and over HTTP/1.1 libcurl then sends the body in chunks.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, length ? static_cast<curl_off_t>(*length) : curl_off_t{-1});
    curl_easy_setopt(e, CURLOPT_READFUNCTION, read_cb);
    curl_easy_setopt(e, CURLOPT_READDATA, this);
    // The stream stores this callback and the exchange owns the stream, so a strong pointer would
    // form a cycle. Posting keeps the command from running in the middle of on_read(), which could
    // otherwise set send_paused_ just after the check and leave the upload stuck.
    stream_->on_ready([weak = weak_from_this()] {
      if (auto self = weak.lock())
        Engine::get().post([self] {
          if (self->send_paused_ && self->easy_) {
            self->send_paused_ = false;
            self->apply_pause();
          }
        });
    });
  }
  if (method == Method::Head) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method == Method::Post) {
    if (!has_body) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // The size of 0 keeps libcurl from asking a read callback for a body that does not exist.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    }
  } else if (method != Method::Get || has_body) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.name().data());
  }
  if (has_body) {
    // libcurl leaves the progress callback off by default. It is turned on only for requests with
    // a body, since it reports uploads.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress_cb);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  }

  // Headers in order; an empty value is written "Name;" (libcurl's way to send "Name:").
  if (headers_) curl_slist_free_all(headers_);
  headers_ = nullptr;
  auto append = [&](const std::string& line) {
    // On failure curl_slist_append returns null and leaves the list as it was, so headers_ is
    // overwritten only on success.
    if (curl_slist* next = curl_slist_append(headers_, line.c_str())) headers_ = next;
  };
  for (const auto& [name, value] : request_.headers) append(value.empty() ? name + ";" : name + ": " + value);
  // libcurl's own additions that the request did not ask for: a waiting Expect on large bodies
  // and a form content type on every POST.
  if (!has_header(request_.headers, "Expect")) append("Expect:");
  if (has_body && !has_header(request_.headers, "Content-Type")) append("Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
  return true;
}

// ---- any thread --------------------------------------------------------------------------------

void Exchange::cancel() {
  // Only the first call posts the clean-up. The flag takes effect at once: callbacks already
  // running or still to come return their stop values. The handle is removed by a command because
  // libcurl does not allow that from inside a callback. done() sees the flag and ends without
  // complete() or fail().
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  Engine::get().post([self = shared_from_this()] {
    if (self->easy_) Engine::get().remove(self->easy_);
    self->finish();
  });
}

void Exchange::demand(bool more) {
  Engine::get().post([self = shared_from_this(), more] {
    self->demand_ = more;
    if (self->easy_) self->apply_pause();
  });
}

void Exchange::answer(Answer answer) {
  Engine::get().post([self = shared_from_this(), answer = std::move(answer)] {
    // Any other kind of answer is dropped.
    if (const auto* decision = std::get_if<TrustDecision>(&answer)) self->on_answer(*decision);
  });
}

// ---- callbacks ---------------------------------------------------------------------------------

void Exchange::apply_pause() {
  recv_paused_ = !demand_;
  curl_easy_pause(easy_, (recv_paused_ ? CURLPAUSE_RECV : 0) | (send_paused_ ? CURLPAUSE_SEND : 0));
}

std::size_t Exchange::on_header(std::string_view line) {
  if (cancelled_.load(std::memory_order_acquire)) return 0;
  head_bytes_ += line.size();
  if (head_bytes_ > head_limit) {
    // libcurl reports the short return as a plain write error, so the real reason is kept here for
    // done() to prefer.
    local_error_ = HttpError::other(std::string(messages::head_too_large));
    return 0;
  }
  if (line.starts_with("HTTP/")) {
    // A new head: a 1xx, a proxy's CONNECT answer or an authentication round came before.
    pending_ = ResponseHead{};
    head_bytes_ = line.size();
    const auto space = line.find(' ');
    // For "HTTP/1.1 200 OK" the space is at index 8, so 3 characters from index 5 give "1.1" and
    // the 3 after the space give 200. An unreadable code becomes status 0.
    pending_.version = std::string(line.substr(5, space == std::string_view::npos ? std::string_view::npos : space - 5));
    if (space != std::string_view::npos) {
      const auto code = line.substr(space + 1, 3);
      pending_.status = qiv_process::parse_number<std::uint16_t>(code).value_or(0);
    }
    return line.size();
  }
  std::string_view text = trim(line);
  if (text.empty()) return line.size();
  // A line that starts with a blank continues the previous header: "X-A: one" followed by "  two"
  // becomes "one two". The test looks at the raw line because trimming has removed the blank from
  // text.
  if ((line.front() == ' ' || line.front() == '\t') && !pending_.headers.empty()) {
    auto& last = pending_.headers.back().second;
    last += ' ';
    last += text;
    return line.size();
  }
  const auto colon = text.find(':');
  // A line without a colon is skipped, but its full size is returned so the transfer goes on.
  if (colon == std::string_view::npos) return line.size();
  pending_.headers.emplace_back(std::string(trim(text.substr(0, colon))), std::string(trim(text.substr(colon + 1))));
  return line.size();
}

// Called at the first body bytes, or from done() when there were none. Waiting that long means
// pending_ holds the final head rather than a 1xx or an authentication round. It must run before
// finish(), as it reads the effective URL from the handle.
void Exchange::emit_head() {
  if (head_sent_ || !sink_) return;
  head_sent_ = true;
  ResponseHead head = std::move(pending_);
  char* effective = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) head.url = effective;
  if (head.url.empty()) head.url = request_.url;
  const auto encoding = head.header("content-encoding");
  decoded_ = encoding && !ascii_iequal(trim(*encoding), "identity");
  // Content-Length counts encoded bytes, while the sink receives decoded ones, so no length is
  // promised for a decoded body. HEAD, 204 and 304 may declare a length without sending a body.
  if (!decoded_ && request_.method != Method::Head && head.status != 204 && head.status != 304) {
    if (auto length = head.header("content-length")) head.expected_length = qiv_process::parse_number<std::uint64_t>(trim(*length));
  }
  if (request_.platform_cookies && config_->cookies) {
    if (auto url = Url::parse(request_.url)) config_->cookies->store_from(head.headers, *url);
  }
  if (caching_ && cached_ && head.status == 304) {
    // Our own revalidation: the stored body, with the headers the 304 brought.
    if (auto refreshed = config_->cache->refresh(cached_->url, request_headers_, head)) {
      cached_ = std::move(refreshed);
      // A 304 has no body of its own, so done() sends the stored one after this head.
      serve_cached_body_ = true;
      head = head_of(*cached_);
    }
  } else if (caching_ && Cache::storable(head)) {
    collecting_ = true;
    cache_head_ = head;
  }
  sink_->head(std::move(head));
}

std::size_t Exchange::on_body(const char* data, std::size_t size) {
  if (cancelled_.load(std::memory_order_acquire) || !sink_) return 0;
  emit_head();
  if (collecting_) {
    // caching_ implies a cache, which the transport creates only when platform_cache is set, so
    // the dereference holds. A body over the limit is no longer collected but still streams to the
    // sink.
    if (cache_body_.size() + size > config_->options.platform_cache->memory) {
      collecting_ = false;
      cache_body_ = Bytes();
    } else {
      cache_body_.insert(cache_body_.end(), data, data + size);
    }
  }
  sink_->data(std::span(reinterpret_cast<const std::uint8_t*>(data), size));
  // The sink may have ended the exchange (a byte limit, a refused head): stop now rather than
  // decode the rest.
  return cancelled_.load(std::memory_order_acquire) ? 0 : size;
}

std::size_t Exchange::on_read(char* buffer, std::size_t size) {
  if (cancelled_.load(std::memory_order_acquire)) return CURL_READFUNC_ABORT;
  if (file_ >= 0) {
    // At the end of the file pread returns 0, which libcurl takes as the end of the body.
    const ssize_t n = ::pread(file_, buffer, size, static_cast<off_t>(body_offset_));
    if (n < 0) return CURL_READFUNC_ABORT;
    body_offset_ += static_cast<std::size_t>(n);
    handed_ += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }
  if (stream_) {
    auto got = stream_->read(std::span(reinterpret_cast<std::uint8_t*>(buffer), size));
    handed_ += got.copied;
    // Zero bytes count as the end only when the stream says so. With nothing ready yet the upload
    // pauses until on_ready resumes it.
    if (got.copied > 0 || got.end) return got.copied;
    send_paused_ = true;
    return CURL_READFUNC_PAUSE;
  }
  return 0;
}

int Exchange::on_progress(curl_off_t ul_now, curl_off_t ul_total) {
  // With 1000 body bytes handed over and 1010 counted on the wire, 1000 is reported. A bytes
  // payload bypasses on_read() and leaves handed_ at 0, so it is left out of this cap.
  if (cancelled_.load(std::memory_order_acquire)) return 1;
  // A chunked upload's count on the wire includes the chunk framing: report body bytes only.
  if ((stream_ || file_ >= 0) && ul_now > static_cast<curl_off_t>(handed_)) ul_now = static_cast<curl_off_t>(handed_);
  // libcurl also calls when nothing has moved, so only a higher count is passed on.
  if (ul_now > reported_ && sink_) {
    reported_ = ul_now;
    sink_->upload_progress(static_cast<std::uint64_t>(ul_now),
                           ul_total > 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(ul_total)) : std::nullopt);
  }
  return 0;
}

// ---- completion and trust ----------------------------------------------------------------------

void Exchange::done(CURLcode result) {
  // The handle leaves the multi handle first but stays in easy_, because the timings and sizes
  // below are still read from it.
  Engine::get().remove(easy_);
  if (cancelled_.load(std::memory_order_acquire) || !sink_) return finish();
  if (result == CURLE_OK) {
    emit_head();
    Metrics m;
    m.name_lookup = seconds(easy_, CURLINFO_NAMELOOKUP_TIME_T);
    m.connect = seconds(easy_, CURLINFO_CONNECT_TIME_T);
    m.tls = seconds(easy_, CURLINFO_APPCONNECT_TIME_T);
    m.request_sent = seconds(easy_, CURLINFO_PRETRANSFER_TIME_T);
    m.first_byte = seconds(easy_, CURLINFO_STARTTRANSFER_TIME_T);
    m.total = seconds(easy_, CURLINFO_TOTAL_TIME_T);
    long version = 0, header_bytes = 0, connects = 0;
    curl_off_t body = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(easy_, CURLINFO_HEADER_SIZE, &header_bytes);
    curl_easy_getinfo(easy_, CURLINFO_SIZE_DOWNLOAD_T, &body);
    curl_easy_getinfo(easy_, CURLINFO_NUM_CONNECTS, &connects);
    m.http_version = version_name(version);
    m.header_bytes = static_cast<std::uint64_t>(std::max(0L, header_bytes));
    m.body_bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(0, body));
    m.reused_connection = connects == 0;
    auto sink = sink_;
    sink->metrics(std::move(m));
    if (serve_cached_body_ && !cached_->body.empty()) sink->data(cached_->body);
    // Reached only on CURLE_OK, so a body cut off by an error is not stored. Storing comes before
    // complete(), so a request made from there can already find the entry.
    if (collecting_) config_->cache->store(request_.url, request_headers_, cache_head_, std::move(cache_body_));
    finish();
    if (!cancelled_.load(std::memory_order_acquire)) sink->complete();
    return;
  }
  if (local_error_) return fail(std::move(*local_error_));
  // The question needs a chain from the verify recorder. The same code without one goes on to
  // map_error as a TLS failure, and trust_retried_ limits the exchange to one question.
  if (result == CURLE_PEER_FAILED_VERIFICATION && request_.asks_trust && !trust_retried_ && verify_.failed &&
      !verify_.chain.empty()) {
    // The handshake failed; the question comes now, so this thread never waits for it.
    awaiting_answer_ = true;
    auto url = Url::parse(request_.url);
    sink_->question(TrustQuestion{url ? url->host : std::string(), verify_.chain,
                                  verify_.error.empty() ? std::string(messages::untrusted_certificate) : verify_.error});
    return;
  }
  if (result == CURLE_OUT_OF_MEMORY && !head_sent_ && std::string_view(errbuf_).find("header") != std::string_view::npos)
    return fail(HttpError::other(std::string(messages::head_too_large)));
  fail(map_error(result, errbuf_));
}

void Exchange::on_answer(TrustDecision decision) {
  // Ignores a second answer, one that was not asked for, and one that arrives after cancel() has
  // dropped the sink.
  if (!awaiting_answer_ || !sink_) return;
  awaiting_answer_ = false;
  switch (decision) {
    case TrustDecision::Accept: {
      trust_retried_ = true;
      // The chain is not empty here, since done() asks only when it has an entry. The pin must be
      // set before configure() reads it.
      accepted_pin_ = key_pin(verify_.chain.front());
      // The failed handshake left counters and error text behind. They return to their starting
      // values so the new attempt reads a file body from offset 0 and reports progress from 0.
      pending_ = ResponseHead{};
      head_bytes_ = 0;
      body_offset_ = 0;
      handed_ = 0;
      reported_ = 0;
      errbuf_[0] = '\0';
      // configure() overwrites easy_ with a new handle, so the old one has to go back first or it
      // would be lost.
      Engine::get().give_back(std::exchange(easy_, nullptr));
      if (!configure()) return;
      if (!Engine::get().add(easy_, shared_from_this())) fail(HttpError::other("libcurl refused the transfer"));
      return;
    }
    case TrustDecision::Reject: return fail(HttpError::cancelled());
    // errbuf_ still holds the text of the failed handshake, so the error matches the one given
    // when no question is asked.
    case TrustDecision::DefaultHandling: return fail(map_error(CURLE_PEER_FAILED_VERIFICATION, errbuf_));
  }
}

void Exchange::fail(HttpError error) {
  // The sink is moved out because finish() resets sink_. By the time it hears the error, the
  // handle is back with the engine.
  auto sink = std::move(sink_);
  finish();
  if (sink) sink->fail(std::move(error));
}

// May run more than once: the handle is swapped for null as it is returned, and the other steps
// can be repeated without effect.
void Exchange::finish() {
  if (easy_) {
    Engine::get().give_back(std::exchange(easy_, nullptr));
  }
  if (stream_) stream_->on_ready(nullptr);
  sink_.reset();
}

}  // namespace qiv_part_http::curl
