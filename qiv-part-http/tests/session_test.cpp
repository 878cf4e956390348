// Sessions: transport resolution, providers and statistics.
#include "qiv_part_http/session.hpp"

#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace qiv_part_http::test {
namespace {

// A transport that answers everything with a fixed status and counts its starts.
class FixedTransport final : public Transport, public Transfer {
public:
  explicit FixedTransport(std::uint16_t status) : status_(status) {}
  Capabilities capabilities() const override { return Capabilities{.streaming = true}; }
  std::shared_ptr<Transfer> start(PreparedRequest, std::shared_ptr<TransferSink> sink) override {
    ++starts;
    sink->upload_progress(3, 3);
    sink->head(ResponseHead{status_, {}, "u"});
    const std::uint8_t body[] = {1, 2, 3, 4};
    sink->data(body);
    sink->complete();
    return std::shared_ptr<Transfer>(shared_from_this(), this);
  }
  std::shared_ptr<Socket> websocket(PreparedRequest, std::vector<std::string>, std::shared_ptr<SocketSink> sink) override {
    sink->fail(HttpError::unsupported());
    return nullptr;
  }
  void answer(Answer) override {}
  void cancel() override {}
  void demand(bool) override {}
  std::shared_ptr<FixedTransport> shared_from_this() { return self.lock(); }

  std::weak_ptr<FixedTransport> self;
  int starts = 0;

private:
  std::uint16_t status_;
};

std::shared_ptr<FixedTransport> fixed(std::uint16_t status) {
  auto t = std::make_shared<FixedTransport>(status);
  t->self = t;
  return t;
}

TEST(Session, ANewProviderServesTheNextExchangeOfAnExistingClient) {
  auto session = Session::make();
  auto first = fixed(201), second = fixed(202);
  int made = 0;
  session.set_provider([&](const TransportOptions&) {
    ++made;
    return std::shared_ptr<Transport>(first);
  });
  auto client = Client::builder().session(session).build();
  EXPECT_EQ(client.fetch(Request::get("http://p.example/"))->status, 201);
  EXPECT_EQ(client.fetch(Request::get("http://p.example/"))->status, 201);
  EXPECT_EQ(made, 1);  // cached with its generation
  session.set_provider([&](const TransportOptions&) { return std::shared_ptr<Transport>(second); });
  EXPECT_EQ(client.fetch(Request::get("http://p.example/"))->status, 202);
  EXPECT_EQ(first->starts, 2);
  EXPECT_EQ(second->starts, 1);
}

TEST(Session, StatisticsKeepTheLast256Transfers) {
  auto session = Session::make();
  session.set_provider([t = fixed(200)](const TransportOptions&) { return std::shared_ptr<Transport>(t); });
  auto client = Client::builder().session(session).build();
  const auto global_before = Statistics::global().snapshot().started;
  for (int i = 0; i < 257; ++i) ASSERT_TRUE(client.fetch(Request::post("http://s.example/" + std::to_string(i)).body(std::string_view("abc"))));
  const auto stats = session.statistics();
  EXPECT_EQ(stats.started, 257u);
  EXPECT_EQ(stats.completed, 257u);
  EXPECT_EQ(stats.failed, 0u);
  EXPECT_EQ(stats.bytes_received, 257u * 4);
  EXPECT_EQ(stats.bytes_sent, 257u * 3);
  EXPECT_EQ(stats.simulated_bytes_received, 0u);
  EXPECT_GE(Statistics::global().snapshot().started, global_before + 257);
  const auto records = session.transfers();
  ASSERT_EQ(records.size(), 256u);
  EXPECT_EQ(records.front().url, "http://s.example/1");  // the first one was pushed out
  EXPECT_EQ(records.back().url, "http://s.example/256");
  EXPECT_EQ(records.back().outcome, TransferRecord::Outcome::Success);
  EXPECT_TRUE(records.back().ended);
  EXPECT_GT(records.back().number, records.front().number);
}

TEST(Session, SimulatedTransfersAreMarkedAndFailuresKeepTheirText) {
  SimFixture f;
  f.serve("https://m.example/", 200, "four");
  auto client = f.client();
  ASSERT_TRUE(f.run(client.fetch_future(Request::get("https://m.example/"))));
  ASSERT_FALSE(f.run(client.fetch_future(Request::get("https://m.example/missing"))));
  const auto records = f.session.transfers();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(records[0].simulated);
  EXPECT_EQ(records[0].bytes_received, 4u);
  EXPECT_EQ(records[1].outcome, TransferRecord::Outcome::Failure);
  EXPECT_EQ(records[1].error, "unexpected HTTP request: https://m.example/missing");
  EXPECT_EQ(f.session.statistics().simulated_bytes_received, 4u);
}

}  // namespace
}  // namespace qiv_part_http::test
