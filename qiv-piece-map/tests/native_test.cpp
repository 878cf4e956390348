/*
 * Builds the pieces on a mock toolkit and checks the JSON that crosses the boundary in both
 * directions. Properties and patches are read from the mock view, and events are emitted by the
 * mock as a native view would report them. Changes to signals reach the view only through a flush,
 * so the tests flush before they look at patches. The JSON is compared as parsed values, so the
 * order of keys is not checked.
 */
#include "qiv_piece_map/native.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qiv_reactive/runtime.hpp"
#include "qiv_spec/kinds.hpp"
#include "support/map_fixture.hpp"

namespace qiv_piece_map {
namespace {

using Json = nlohmann::json;
using testing_support::MapFixture;

class NativeMapTest : public MapFixture {
 protected:
  qiv_toolkit_mock::MockView* view_of(qiv_core::RNode n) { return mock->view(qiv_core::to_node_id(n)); }
  Json props(qiv_core::RNode n) { return Json::parse(view_of(n)->props.get<NativeMapJson>()->json); }
  std::vector<Json> patches(qiv_core::RNode n) {
    std::vector<Json> out;
    // Patches that carry no NativeMapJson are skipped, so the counts below cover map patches
    // alone.
    for (const auto& p : view_of(n)->patches)
      if (const auto* j = p.get<NativeMapJson>()) out.push_back(Json::parse(j->json));
    return out;
  }
  void report(qiv_core::RNode n, const Json& event) {
    mock->emit(qiv_core::to_node_id(n), qiv_spec::ev::Control{event.dump(), std::string(kMapEventName)});
    // The fixture's sink only enqueues the event, so the flush is needed before a test can see its
    // effect.
    qiv_reactive::flush_sync();
  }
};

TEST_F(NativeMapTest, WithoutARendererBothPiecesFailAtBuild) {
  for (bool google : {false, true}) {
    // A fresh map for each piece keeps the status left by the first from satisfying the check on
    // the second.
    MapView map = in_scope([] { return MapView(0, 0, 1); });
    if (google) build(GoogleMap(map));
    else build(AppleMap(map));
    EXPECT_EQ(map.status().get_untracked(), MapStatus::failed("unsupported-platform")) << google;
  }
}

TEST_F(NativeMapTest, PropertiesPatchesAndEventsFollowTheWireFormat) {
  // Must come before the build, which asks once whether the kind is rendered; otherwise the status
  // would be failed and not loading.
  mock->register_kind(std::string(qiv_spec::kinds::map_apple));
  MapView map = in_scope([] { return MapView(10, 20, 3); });
  map.add_marker(Marker::at({2.35, 48.86}).titled("Paris").colored({1, 0, 0, 1}));
  // Starts above the limit, so the first properties must show 80 and not 90.
  qiv_reactive::Signal<double> pitch = in_scope([] { return qiv_reactive::Signal<double>(90.0); });
  auto node = build(AppleMap(map, std::function<AppleOptions()>([pitch] { return AppleOptions{.pitch = pitch.get()}; })));
  EXPECT_TRUE(map.status().get_untracked().is_loading());

  Json p = props(node);
  EXPECT_EQ(p["camera"], Json::parse(R"({"center":[10,20],"zoom":3,"bearing":0})"));
  EXPECT_EQ(p["markers"], Json::parse(R"([{"id":"1","position":[2.35,48.86],"title":"Paris","color":[1,0,0,1]}])"));
  EXPECT_EQ(p["interaction"], Json::parse(R"({"pan":true,"zoomGesture":true,"rotate":true})"));
  EXPECT_EQ(p["options"]["mapType"], "Standard");
  EXPECT_EQ(p["options"]["pitch"], 80);
  // The seeds equal the creation properties, so binding alone sends nothing.
  EXPECT_TRUE(patches(node).empty());

  map.zoom().set(4);
  pitch.set(10);
  map.fly_to(1, 2, 5);
  // Flushing between the two flights lets each request be sent; the signal holds one request, so
  // the second would otherwise replace the first.
  qiv_reactive::flush_sync();
  map.fly_to(3, 4, 6);
  qiv_reactive::flush_sync();
  auto sent = patches(node);
  // One camera patch, one options patch and two requests: fly_to does not touch the camera
  // signals, so it adds no camera patch.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0]["camera"]["zoom"], 4);
  EXPECT_EQ(sent[1]["options"]["pitch"], 10);
  EXPECT_EQ(sent[2]["request"]["serial"], "1");
  EXPECT_EQ(sent[3]["request"], Json::parse(R"({"kind":"view","center":[3,4],"zoom":6,"serial":"2","duration":1.0})"));

  // The view's own move is stored, not echoed; a later different value is sent again.
  report(node, {{"event", "camera"}, {"lng", 30}, {"lat", 40}, {"zoom", 7}, {"bearing", 270}});
  EXPECT_EQ(map.center().get_untracked(), (LngLat{30, 40}));
  EXPECT_EQ(map.bearing().get_untracked(), -90);
  // Still four: the camera recomputed from the signals equals the reported one, so it is not sent
  // back.
  EXPECT_EQ(patches(node).size(), 4u);
  report(node, {{"event", "camera"}, {"lng", 30}, {"lat", 40}, {"bearing", 0}});  // no zoom: ignored
  // The incomplete event is dropped as a whole, leaving the zoom of 7 from the report before it.
  EXPECT_EQ(map.zoom().get_untracked(), 7);
  map.zoom().set(8);
  qiv_reactive::flush_sync();
  EXPECT_EQ(patches(node).back()["camera"]["zoom"], 8);

  report(node, {{"event", "ready"}});
  EXPECT_TRUE(map.status().get_untracked().is_ready());
  report(node, {{"event", "tap"}, {"lng", 1}, {"lat", 2}, {"x", 5}, {"y", 6}});
  EXPECT_EQ(map.tap().get_untracked(), (MapTap{{1, 2}, 5, 6, std::nullopt}));
  report(node, {{"event", "tap"}, {"lng", 1}, {"lat", 2}, {"x", 5}, {"y", 6}, {"marker", "1"}});
  EXPECT_EQ(map.tap().get_untracked()->marker, 1u);
  // Without a code the general error code is used; the next report shows that a given code passes
  // through unchanged.
  report(node, {{"event", "error"}});
  EXPECT_EQ(map.status().get_untracked(), MapStatus::failed("native-map-error"));
  report(node, {{"event", "error"}, {"code", "map-load"}});
  EXPECT_EQ(map.status().get_untracked(), MapStatus::failed("map-load"));
}

TEST_F(NativeMapTest, GoogleOptionsAndOverlaysSanitizeTheirNumbers) {
  mock->register_kind(std::string(qiv_spec::kinds::map_google));
  MapView map = in_scope([] { return MapView(0, 0, 1); });
  // The negative radius and width must both arrive as 0, while the polyline shows the default
  // width of 1 and no colour keys.
  map.overlays().set({Overlay::circle({1, 2}, -5).stroked({0, 0, 1, 1}, -2),
                      Overlay::polyline({{0, 0}, {1, 1}})});
  auto node = build(GoogleMap(map, GoogleOptions{.map_type = GoogleOptions::MapType::Terrain, .style = "x"}));
  Json p = props(node);
  EXPECT_EQ(p["overlays"], Json::parse(R"([{"kind":"circle","center":[1,2],"radius":0,"stroke":[0,0,1,1],"width":0},
                                           {"kind":"polyline","points":[[0,0],[1,1]],"width":1}])"));
  EXPECT_EQ(p["options"], Json::parse(R"({"mapType":"Terrain","traffic":false,"buildings":true,"compass":true,
                                          "pitch":0,"indoor":true,"zoomControls":true,"style":"x"})"));
}

}  // namespace
}  // namespace qiv_piece_map
