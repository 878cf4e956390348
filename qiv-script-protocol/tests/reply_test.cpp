/*
 * Pins the exact text encode_reply writes, so key order, spacing and left-out keys all count as
 * behaviour. One test also reads the text back with reply_from_json to show what survives the
 * trip.
 */
#include <gtest/gtest.h>

#include "qiv_script_protocol/json.hpp"
#include "qiv_script_protocol/reply.hpp"
#include "qiv_script_protocol/request.hpp"

namespace qiv_script_protocol {
namespace {

TEST(Reply, BadTokenReplyIsExact) {
  EXPECT_EQ(encode_reply(Reply::fail(std::string(messages::kBadToken), false)),
            R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})");
}

TEST(Reply, KeysInTableOrderAndFastRetryNeverWritten) {
  Reply r = Reply::success_with(JsonText{R"({"b":1,"a":[2]})"});
  r.id_evidence = {{"trip", EvidenceClass::Interaction}};
  r.png_base64 = "iVBO";
  r.capture_revision = 7;
  r.fast_animations = true;
  r.memory_sample = MemorySample{};
  r.main_thread_stalled = true;
  r.fast_retry = true;
  EXPECT_EQ(encode_reply(r),
            R"({"id_evidence":[{"family":"trip","class":"interaction"}],"ok":true,"retryable":false,)"
            R"("png_base64":"iVBO","screenshot_unsupported":false,"capture_revision":7,"fast_animations":true,)"
            R"("data":{"b":1,"a":[2]},"memory_sample":{"bytes":null,"metric":"physical_footprint"},)"
            R"("main_thread_stalled":true})");
  auto back = reply_from_json(encode_reply(r));
  ASSERT_TRUE(back);
  // The flag is not on the wire, so the decoded reply holds false and the expected value must
  // follow.
  r.fast_retry = false;
  // Encoding copied the data with "b" first, as given; the value expected after decoding lists its
  // keys sorted.
  r.data = JsonText{R"({"a":[2],"b":1})"};
  EXPECT_EQ(*back, r);
}

TEST(Reply, TextsAreEscapedAndNonUtf8CannotBeWritten) {
  EXPECT_EQ(encode_reply(Reply::fail("say \"hi\"\n\x01 ü", true)),
            "{\"ok\":false,\"error\":\"say \\\"hi\\\"\\n\\u0001 ü\",\"retryable\":true,\"screenshot_unsupported\":false}");
  // The byte C3 opens a two-byte UTF-8 sequence that never ends; the whole reply shrinks to the
  // bare failure, without error or retryable.
  EXPECT_EQ(encode_reply(Reply::fail("cut \xC3", false)), R"({"ok":false})");
  // These three bytes would spell U+D800, a surrogate, which UTF-8 forbids.
  EXPECT_EQ(encode_reply(Reply::fail("surrogate \xED\xA0\x80", false)), R"({"ok":false})");
}

}  // namespace
}  // namespace qiv_script_protocol
