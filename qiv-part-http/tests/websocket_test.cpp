// WebSockets on libcurl against the test server's echo.
#include <gtest/gtest.h>

#include "server_fixture.hpp"

namespace qiv_part_http::test {
namespace {

// Walks one socket through subprotocol choice, text, a large binary message, ping and a close
// started by the server. The order matters, since the close must come last.
TEST(WebSocket, EchoOnTheServer) {
  ServerFixture f;
  auto socket = f.client().websocket_future(Request::get(f.server->ws_url("/ws/echo")), {"chat", "other"}).wait();
  ASSERT_TRUE(socket) << socket.error().text();
  EXPECT_EQ(socket->protocol(), "chat");
  ASSERT_TRUE(socket->send_future(WsMessage::text("hello")).wait());
  auto echoed = socket->receive_blocking();
  // The outer value says whether receiving worked, the inner one whether a message came; both are
  // needed before the double dereference.
  ASSERT_TRUE(echoed && *echoed);
  EXPECT_EQ((*echoed)->text(), "hello");
  Bytes big(200000);
  // The bytes count 0 to 255 and repeat, so a shifted or truncated echo would not compare equal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(socket->send_future(WsMessage::binary(big)).wait());
  auto back = socket->receive_blocking();
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, WsMessage::binary(big));
  EXPECT_TRUE(socket->sender().ping_future().wait());
  // The echo route treats this text as a command and closes with the given code and reason.
  ASSERT_TRUE(socket->send_future(WsMessage::text("close:4001:done here")).wait());
  auto end = socket->receive_blocking();
  ASSERT_TRUE(end) << end.error().text();
  // A regular close is a successful receive with no message, not an error.
  EXPECT_FALSE(*end);
  EXPECT_EQ(socket->close_status(), (std::pair<std::uint16_t, std::string>{4001, "done here"}));
}

TEST(WebSocket, MessagesOverTheLimitEndTheSocket) {
  ServerFixture f;
  auto socket = f.client().websocket_future(Request::get(f.server->ws_url("/ws/echo"))).wait();
  ASSERT_TRUE(socket) << socket.error().text();
  // Sent as two frames; the server reassembles at most 16 MiB and closes with 1009.
  ASSERT_TRUE(socket->send_future(WsMessage::binary(Bytes((16u << 20) + 1, 7))).wait());
  auto end = socket->receive_blocking();
  ASSERT_TRUE(end) << end.error().text();
  EXPECT_FALSE(*end);
  EXPECT_EQ(socket->close_status(), (std::pair<std::uint16_t, std::string>{1009, "message too large"}));
  // Once closed, a send completes with an error instead of waiting.
  EXPECT_EQ(socket->send_future(WsMessage::text("late")).wait().error().text(), "the WebSocket is closed");
}

TEST(WebSocket, ARouteThatDoesNotUpgradeFailsTheHandshake) {
  ServerFixture f;
  // This route answers 200 where a WebSocket upgrade needs 101, and the error reports that status.
  auto socket = f.client().websocket_future(Request::get(f.server->ws_url("/"))).wait();
  ASSERT_FALSE(socket);
  EXPECT_EQ(socket.error().text(), "the WebSocket handshake failed: status 200");
}

}  // namespace
}  // namespace qiv_part_http::test
