// The libcurl transport against scripted sockets: bodies cut short, oversized heads, compressed
// bombs, schemes it must not serve, and its thread.
#include <gtest/gtest.h>
#include <zlib.h>

#include <future>

#include "qiv_process/panic.hpp"
#include "qiv_process/sha256.hpp"

#include "raw_server.hpp"
#include "server_fixture.hpp"

namespace qiv_part_http::test {
namespace {

// Uses a fresh session and sets no other option, so the library's defaults apply, including the
// body limit tested below.
Client plain_client() { return Client::builder().session(Session::make()).build(); }

// The first answer promises 100 bytes and sends 10; the second omits the closing zero-length
// chunk. A buffered fetch must fail as a whole, while a streamed one succeeds with its head and
// fails later, when the body is read.
TEST(Transport, BodiesCutShortAreErrorsForEveryReader) {
  const std::vector<std::string> answers = {
      "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
  };
  for (const std::string& answer : answers) {
    RawServer raw([&](int fd, const std::string&) { RawServer::send_all(fd, answer); });
    auto client = plain_client();
    auto buffered = client.fetch(Request::get(raw.url()));
    ASSERT_FALSE(buffered) << answer;
    EXPECT_EQ(buffered.error().kind(), ErrorKind::Other) << buffered.error().text();
    auto streamed = client.send_future(Request::get(raw.url())).wait();
    ASSERT_TRUE(streamed) << streamed.error().text();
    bool failed = false;
    // A chunk result has three outcomes: an error, an empty optional for a regular end, or data.
    // Only the error sets failed, so a body that seemed to end normally fails the test.
    for (;;) {
      auto chunk = streamed->body.next_blocking();
      if (!chunk) {
        failed = true;
        break;
      }
      if (!*chunk) break;
    }
    EXPECT_TRUE(failed) << answer;
  }
  // Nothing at all is its own error.
  RawServer silent([](int, const std::string&) {});
  auto nothing = plain_client().fetch(Request::get(silent.url()));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().text(), "the exchange ended without a response");
}

TEST(Transport, AnOversizedHeadFails) {
  RawServer raw([](int fd, const std::string&) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    // 400 lines of a little over 1000 bytes each make a head of more than 400,000 bytes.
    for (int i = 0; i < 400; ++i) head += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
    head += "Content-Length: 0\r\n\r\n";
    RawServer::send_all(fd, head);
  });
  auto r = plain_client().fetch(Request::get(raw.url()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "response head too large");
}

// Compresses in rounds of up to 1 MiB, so the full input is never held in memory. A size of zero
// skips the loop and returns an empty string, not an empty gzip stream.
std::string gzip_of_zeros(std::size_t size) {
  z_stream z{};
  // Window bits of 15 plus 16 ask zlib for a gzip wrapper instead of a zlib one.
  deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  std::string zeros(1 << 20, '\0');
  char buffer[1 << 16];
  for (std::size_t left = size; left > 0;) {
    const std::size_t n = std::min(left, zeros.size());
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      // Z_FINISH goes with the last round only, once left has reached zero; it writes the gzip
      // trailer.
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      // A completely filled buffer may mean more output is pending, so deflate runs again until
      // space is left over.
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

TEST(Transport, AGzipBombStopsAtTheByteLimit) {
  // 300 MiB is 314,572,800 bytes, above both limits checked here: 1 MiB set on the request and the
  // default of 256 MiB.
  const std::string bomb = gzip_of_zeros(300u << 20);
  // The encoded size is far below 256 MiB, so the default limit can only trip if decoded bytes are
  // counted.
  ASSERT_LT(bomb.size(), 2u << 20);
  std::size_t sent = 0;
  RawServer raw([&](int fd, const std::string&) {
    RawServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n");
    // Sent slowly in pieces, so a client that did not stop would keep reading.
    for (std::size_t at = 0; at < bomb.size(); at += 4096) {
      // substr shortens the last piece when the size is not a multiple of 4096.
      if (!RawServer::send_all(fd, std::string_view(bomb).substr(at, 4096))) break;
      sent = at + 4096;
    }
  });
  auto small = plain_client().fetch(Request::get(raw.url()).max_bytes(1 << 20));
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().text(), "response exceeds 1048576 bytes");
  // Without max_bytes the default applies: 268435456 is 256 times 1048576.
  auto buffered = plain_client().fetch(Request::get(raw.url()));
  ASSERT_FALSE(buffered);
  EXPECT_EQ(buffered.error().text(), "response exceeds 268435456 bytes");
  // A decoded body has no expected length: the Content-Length counts the encoded bytes.
  auto streamed = plain_client().send_future(Request::get(raw.url())).wait();
  ASSERT_TRUE(streamed);
  EXPECT_FALSE(streamed->body.expected_length());
}

TEST(Transport, OnlyHttpAndHttpsAreServed) {
  for (const char* url : {"file:///etc/passwd", "gopher://127.0.0.1:1/", "ftp://127.0.0.1/x", "dict://127.0.0.1/d"}) {
    // The scheme is refused as a bad URL, before the question of a connection arises.
    auto r = plain_client().fetch(Request::get(url));
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().text(), "bad url: unsupported URL") << url;
  }
  // A redirect to another scheme is not followed either.
  ServerFixture f;
  auto r = f.client().fetch(Request::get(f.url("/redirect-to?url=file%3A%2F%2F%2Fetc%2Fpasswd")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
}

// The completion callback runs on the transport thread. A blocking fetch there would wait for work
// that only this thread can do, so it must panic instead of hanging.
TEST(Transport, BlockingOnTheTransportThreadFailsAtOnce) {
  ServerFixture f;
  auto client = f.client();
  // Carries the text to the test thread; waiting on its future also keeps the captured locals
  // alive until the callback has set it.
  std::promise<std::string> seen;
  client.fetch_cancellable(Request::get(f.url("/")), [&](Result) {
    try {
      client.fetch(Request::get(f.url("/")));
      seen.set_value("no failure");
    } catch (const qiv_process::Panic& p) {
      seen.set_value(p.message());
    }
  });
  EXPECT_EQ(seen.get_future().get(), "qiv-part-http: blocking call on the HTTP transport thread");
}

TEST(Transport, HeadersGoInOrderAndTheHeadIsTheFinalOne) {
  ServerFixture f;
  auto r = f.client().fetch(Request::post(f.url("/headers"))
                                .header("X-First", "1")
                                .header("X-Empty", "")
                                .header("X-First", "2")
                                .header("Expect", "100-continue")
                                .body(std::string_view("payload")));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->status, 200);  // not the 100 Continue before it
  const std::string seen = r->text();
  // Both X-First lines survive in their places around X-Empty, so headers are neither merged nor
  // sorted, and an empty value is still sent.
  EXPECT_NE(seen.find("X-First: 1\nX-Empty: \nX-First: 2\n"), std::string::npos) << seen;
  // libcurl adds a form Content-Type to a POST by default; here the caller gave none, so none may
  // appear.
  EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << seen;
}

TEST(Transport, StreamedUploadsAreReadAsTheyAreWritten) {
  ServerFixture f;
  auto client = f.client();
  auto stream = BodyStream::make();
  // Pairs of bytes sent and optional total, guarded by the mutex because the callback may run on
  // another thread than the test.
  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
  std::mutex mutex;
  auto future = client.fetch_future(Request::post(f.url("/upload")).stream(stream).on_upload_progress(
      [&](std::uint64_t sent, std::optional<std::uint64_t> total) {
        std::lock_guard lock(mutex);
        progress.emplace_back(sent, total);
      }));
  // Written from another thread while the exchange waits (chunked: no length given).
  std::thread writer([stream] {
    for (int i = 0; i < 64; ++i) {
      stream->write(Bytes(10000, static_cast<std::uint8_t>(i)));
      std::this_thread::yield();
    }
    stream->finish();
  });
  auto r = std::move(future).wait();
  // Joined before the assertions: an ASSERT returns early, and destroying a joinable thread would
  // terminate the program.
  writer.join();
  ASSERT_TRUE(r) << r.error().text();
  qiv_process::sha256::Sha256 hash;
  for (int i = 0; i < 64; ++i) hash.update(Bytes(10000, static_cast<std::uint8_t>(i)));
  // 64 blocks of 10000 bytes are 640000. Each block has its own fill byte, so lost or swapped
  // blocks change the hash.
  EXPECT_EQ(r->text(), "640000 " + qiv_process::sha256::to_hex(hash.finalize()));
  std::lock_guard lock(mutex);
  ASSERT_FALSE(progress.empty());
  // Earlier reports depend on timing, so only the final count is fixed.
  EXPECT_EQ(progress.back().first, 640000u);
}

TEST(Transport, AStreamIsSentOnceAndARefusedConnectionFails) {
  ServerFixture f;
  // The declared length of 3 matches "abc"; the upload test above gives no length and goes out
  // chunked.
  auto stream = BodyStream::make(3);
  stream->write(to_bytes("abc"));
  stream->finish();
  // A 307 would send the body again: a stream cannot be replayed.
  auto r = f.client().fetch(Request::post(f.url("/redirect-to?status=307&url=%2Fupload")).stream(stream));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the request body stream was already sent");
  // Nothing listens on a port the test server just gave up.
  std::string closed_url;
  {
    // The server is destroyed at the end of this scope, which frees its port while the URL text
    // remains.
    auto gone = testing::Server::start();
    closed_url = gone->url("/");
  }
  auto refused = plain_client().fetch(Request::get(closed_url));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "connection failed");
}

}  // namespace
}  // namespace qiv_part_http::test
