#include "qiv_piece_map_canvas/network_source.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "qiv_async/block_on.hpp"
#include "qiv_part_http/simulation.hpp"
#include "qiv_piece_map_canvas/gzip.hpp"
#include "qiv_piece_map_canvas/mvt.hpp"
#include "qiv_piece_map_canvas/pmtiles.hpp"
#include "qiv_piece_map_canvas/style_loader.hpp"

namespace qiv_piece_map_canvas {
namespace {

namespace sim = qiv_part_http::simulation;

class NetworkSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock = qiv_part_http::ManualClock::make();
    simulation = sim::Simulation::with_clock(clock);
    session = qiv_part_http::Session::make();
    session.set_simulation(*simulation);
    client = qiv_part_http::Client::builder().session(session).build();
  }
  // Drives a task to completion on the hand clock.
  template <class T>
  T run(qiv_async::Task<T> task) {
    qiv_async::Waker waker([] {});
    qiv_async::Context cx(waker);
    for (int i = 0; i < 1000; ++i) {
      auto p = task.poll(cx);
      if (p.is_ready()) return p.take();
      clock->advance(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "task did not finish";
    std::abort();
  }

  std::shared_ptr<qiv_part_http::ManualClock> clock;
  std::optional<sim::Simulation> simulation;
  qiv_part_http::Session session = qiv_part_http::Session::make();
  qiv_part_http::Client client;
};

TEST_F(NetworkSourceTest, TemplatesSpreadOverHostsAndFlipForTms) {
  TemplateSource three(client, {"https://a/{z}/{x}/{y}", "https://b/{z}/{x}/{y}", "https://c/{z}/{x}/{y}.pbf?k=1"}, 0, 14,
                       false, std::nullopt, std::nullopt);
  EXPECT_EQ(three.url_for({5, 1, 1}), "https://c/5/1/1.pbf?k=1");
  TemplateSource tms(client, {"https://t/{z}/{x}/{y}/{-y}"}, 0, 14, true, std::nullopt, std::nullopt);
  EXPECT_EQ(tms.url_for({3, 2, 1}), "https://t/3/2/6/6");
}

TEST_F(NetworkSourceTest, TileJsonOpensATemplateSourceAndItsErrorsAreWrapped) {
  simulation->handle(sim::url_is("https://maps.test/tiles.json"), [](const auto&) {
    return sim::Reply::make(200, R"({"tiles": ["https://maps.test/{z}/{x}/{y}.pbf"], "minzoom": 2, "maxzoom": 40,
                                     "attribution": "Test"})");
  });
  auto opened = run(TemplateSource::open(client, "https://maps.test/tiles.json", {}));
  ASSERT_TRUE(ok(opened)) << error_of(opened).to_string();
  EXPECT_EQ(value_of(opened)->min_zoom(), 2);
  EXPECT_EQ(value_of(opened)->max_zoom(), 30);
  EXPECT_EQ(value_of(opened)->attribution(), "Test");
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {{"[1]", "invalid: TileJSON: not an object"},
               {"{}", "invalid: TileJSON: no tiles array"},
               {R"({"tiles": []})", "invalid: TileJSON: tiles array is empty"}};
  for (const auto& c : cases) {
    auto parsed = TileJson::parse(std::span(reinterpret_cast<const std::uint8_t*>(c.body), std::strlen(c.body)));
    EXPECT_EQ(error_of(parsed).to_string(), c.error);
  }
  EXPECT_TRUE(error_of(TileJson::parse(std::vector<std::uint8_t>{'{'})).to_string().starts_with("invalid: TileJSON: not JSON: "));
}

TEST_F(NetworkSourceTest, TilesAnswerEmptyFor204And404AndRedactTheirUrlsOtherwise) {
  simulation->handle(sim::url_starts_with("https://t.test/"), [](const auto& r) {
    if (r.url.find("/0/0/0") != std::string::npos) return sim::Reply::make(404, "");
    return sim::Reply::make(500, "");
  });
  TemplateSource s(client, {"https://t.test/{z}/{x}/{y}?key=abc"}, 0, 4, false, std::nullopt, std::nullopt);
  auto missing = run(s.fetch({0, 0, 0}));
  ASSERT_TRUE(ok(missing));
  EXPECT_TRUE(value_of(missing).empty());
  EXPECT_EQ(redact_url("https://user:secret@t.test/a?key=abc&q=2#x"), "https://t.test/a?key=***&q=***#x");
  TemplateSource broken(client, {"https://t.test/{z}/{x}/{y}?key=abc"}, 0, 4, false, std::nullopt, std::nullopt);
  EXPECT_EQ(error_of(run(broken.fetch({1, 0, 0}))).to_string(), "https://t.test/1/0/0?key=*** answered 500");
  TemplateSource files(client, {"file:///etc/{z}"}, 0, 4, false, std::nullopt, std::nullopt);
  EXPECT_EQ(error_of(run(files.fetch({0, 0, 0}))).to_string(), "unsupported: URL scheme file (only http and https)");
}

TEST_F(NetworkSourceTest, PmtilesOverHttpLoadsWhenTheServerIgnoresRanges) {
  mvt::Tile tile;
  mvt::Layer l{"l"};
  l.add_feature(mvt::GeomType::Point, 1, {{{1, 1}}}, {});
  tile.layers.push_back(l);
  auto archive = pmtiles::write({{{0, 0, 0}, gzip(mvt::encode(tile))}}, "{}", {});
  simulation->handle(sim::url_is("https://a.test/world.pmtiles"), [archive](const auto&) {
    return sim::Reply::make(200, qiv_part_http::Bytes(archive.begin(), archive.end()));  // no range support
  });
  SourceSpec spec;
  spec.type = "vector";
  spec.url = "pmtiles://https://a.test/world.pmtiles";
  auto opened = run(source::open(client, "a", spec));
  ASSERT_TRUE(ok(opened)) << error_of(opened).to_string();
  auto bytes = run(value_of(opened)->fetch({0, 0, 0}));
  ASSERT_TRUE(ok(bytes));
  EXPECT_TRUE(ok(mvt::decode(value_of(bytes))));
}

TEST_F(NetworkSourceTest, OpeningRefusesWhatCannotDraw) {
  auto error = [&](SourceSpec spec) {
    auto r = run(source::open(client, "s", std::move(spec)));
    return ok(r) ? std::string() : error_of(r).to_string();
  };
  EXPECT_EQ(error({"raster"}), "unsupported: source is not a vector source");
  EXPECT_EQ(error({"vector"}), "invalid: vector source: neither tiles nor url");
  SourceSpec inverted{"vector", std::nullopt, {"https://x/{z}"}, 9, 3};
  EXPECT_EQ(error(inverted), "invalid: minzoom 9 is above maxzoom 3");
  SourceSpec ftp{"vector", "ftp://x/a.pmtiles"};
  EXPECT_EQ(error(ftp), "unsupported: URL scheme ftp (only http and https)");
}

TEST(Attribution, CreditsKeepLinksAndOpenStreetMapComesLastOnce) {
  auto credits = attribution::parse(
      R"(<a href="https://www.openstreetmap.org/copyright">&copy; OpenStreetMap contributors</a> <a href="https://x.test">X Maps</a>)");
  attribution::push(credits, attribution::parse("&copy; OpenStreetMap contributors"));
  ASSERT_EQ(credits.size(), 2u);
  EXPECT_EQ(credits[0].text, "X Maps");
  EXPECT_EQ(credits[0].link, "https://x.test");
  EXPECT_EQ(credits[1].text, "\xc2\xa9 OpenStreetMap contributors");
  EXPECT_EQ(credits[1].link, "https://www.openstreetmap.org/copyright");
}

}  // namespace
}  // namespace qiv_piece_map_canvas

namespace qiv_piece_map_canvas {
namespace {

TEST(Sprite, IndexEntriesAndSuffixes) {
  std::string text = R"({"pin": {"x": 1, "height": 20, "width": 10, "pixelRatio": 2}, "bad": {"y": 3}})";
  auto index = parse_sprite_index(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(ok(index));
  ASSERT_EQ(value_of(index).size(), 1u);
  EXPECT_EQ(value_of(index).at("pin"), (SpriteImage{1, 0, 10, 20, 2}));
  std::string array = "[1]";
  EXPECT_EQ(error_of(parse_sprite_index(std::span(reinterpret_cast<const std::uint8_t*>(array.data()), array.size()))).message,
            "sprite index is not an object");
  EXPECT_EQ(sprite_url("https://s.test/sprite?key=1", "@2x.json"), "https://s.test/sprite@2x.json?key=1");
  EXPECT_EQ(sprite_url("https://s.test/sprite", "@2x.png"), "https://s.test/sprite@2x.png");
}

}  // namespace
}  // namespace qiv_piece_map_canvas
