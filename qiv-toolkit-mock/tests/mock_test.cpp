/*
 * Drives the mock backend directly, without a node tree, and checks what it measures, schedules,
 * reports and draws. Each test builds its own Mock and moves it by hand: run_posted runs queued
 * tasks, advance moves the delayed ones on and tick runs frame requests. Image, bitmap and PDF
 * results reach the event sink only after run_posted, so those tests set a sink first and look at
 * the collected events afterwards. Pictures are compared as PNG bytes or by the size in their
 * header.
 */
#include <gtest/gtest.h>

#include "qiv_process/panic.hpp"
#include "qiv_spec/placeholder.hpp"
#include "qiv_toolkit_mock/mock.hpp"

namespace qiv_toolkit_mock {
namespace {

using qiv_spec::NodeId;
namespace ev = qiv_spec::ev;

// The expected sizes follow from 8 per character and 16 per line: "hello world" has 11 characters,
// so 88 by 16.
TEST(Mock, TextMetricWrapsAtWholeCharacters) {
  Mock mock;
  auto label = mock.realize(NodeId(1), "qiv.label", qiv_spec::Props::of(TextProps{"hello world"}), {});
  EXPECT_EQ(mock.measure(label, "qiv.label", {}), (qiv_geometry::Size{88, 16}));
  // A width of 40 holds 5 characters, so 11 characters take 3 lines, 48 high. The break falls
  // between characters, not at the space.
  EXPECT_EQ(mock.measure(label, "qiv.label", {40.0, std::nullopt}), (qiv_geometry::Size{40, 48}));
  auto button = mock.realize(NodeId(2), "qiv.button", qiv_spec::Props::of(TextProps{"OK"}), {});
  // Two characters take 16 by 16. The button adds 12 on each side and 4 above and below, which
  // gives 40 by 24.
  EXPECT_EQ(mock.measure(button, "qiv.button", {}), (qiv_geometry::Size{40, 24}));
  // The longest line decides the width: three characters, 24. Each of them is two bytes in UTF-8,
  // so counting bytes would give 48 instead.
  auto lines = mock.realize(NodeId(3), "qiv.text_area", qiv_spec::Props::of(TextProps{"ab\n\u00e9\u00e9\u00e9"}), {});
  EXPECT_EQ(mock.measure(lines, "qiv.text_area", {}), (qiv_geometry::Size{24, 32}));
  EXPECT_EQ(mock.first_baseline(label, "qiv.label", {}), 0.8 * Mock::kFontSize);
  // The kind passed in decides, not the view: the same label has no baseline when asked about as a
  // container.
  EXPECT_EQ(mock.first_baseline(label, "qiv.container", {}), std::nullopt);
  auto metrics = mock.measure_text("abcd", qiv_spec::FontSpec{20}, std::nullopt);
  EXPECT_EQ(metrics.advance, 48);
  EXPECT_EQ(metrics.line_height, 24);
}

TEST(Mock, PostedTasksRunInOrderAndDelayedZeroRunsAfterQueued) {
  Mock mock;
  std::vector<std::string> order;
  mock.post_delayed(0, [&] { order.push_back("delayed 0"); });
  mock.post([&] { order.push_back("first"); });
  mock.post([&] {
    order.push_back("second");
    mock.post([&] { order.push_back("posted while running"); });
  });
  mock.post_delayed(50, [&] { order.push_back("delayed 50"); });
  mock.post_delayed(20, [&] { order.push_back("delayed 20"); });
  // The count takes in the task posted during the run and the delay of 0, which was requested
  // first but waits until the queue is empty.
  EXPECT_EQ(mock.run_posted(), 4u);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted while running", "delayed 0"}));
  // 19 is one short of the first delay, so nothing runs. The next 40 bring the total to 59, past
  // both 20 and 50, and the two run by due time although the 50 was posted first.
  mock.advance(19);
  EXPECT_EQ(order.size(), 4u);
  mock.advance(40);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted while running", "delayed 0", "delayed 20",
                                             "delayed 50"}));
  EXPECT_EQ(mock.pending_tasks(), 0u);
}

TEST(Mock, FrameClockRunsEachRequestOnce) {
  Mock mock;
  auto view = mock.realize(NodeId(1), "qiv.canvas", {}, {});
  std::vector<double> times;
  mock.request_frame(view, [&](double t) {
    times.push_back(t);
    // A request made inside a frame callback waits for the next tick. Were it run in the same one,
    // the first tick would never settle for a callback that keeps asking.
    mock.request_frame(view, [&](double t2) { times.push_back(t2); });
  });
  EXPECT_EQ(mock.tick(1.0), 1u);
  EXPECT_EQ(mock.tick(2.0), 1u);
  EXPECT_EQ(mock.tick(3.0), 0u);
  EXPECT_EQ(times, (std::vector<double>{1.0, 2.0}));
  // Releasing the view cancels its pending request, so the -1 must not be recorded.
  mock.request_frame(view, [&](double) { times.push_back(-1); });
  mock.release(view);
  EXPECT_EQ(mock.tick(4.0), 0u);
}

TEST(Mock, EventsWithoutSinkAreDroppedAndSinkMayReleaseTheEmitter) {
  Mock mock;
  mock.emit(NodeId(1), ev::Activate{});  // no sink: nothing happens
  auto button = mock.realize(NodeId(1), "qiv.button", {}, {});
  int seen = 0;
  mock.set_event_sink([&](NodeId node, qiv_spec::Event) {
    ++seen;
    // The sink releases the very view whose event is being delivered and then removes itself, so
    // emit must not depend on either after the call.
    mock.release(mock.view(node) ? button : nullptr);
    mock.set_event_sink(nullptr);  // replacing the sink inside it is safe too
  });
  mock.emit(NodeId(1), ev::Activate{});
  mock.emit(NodeId(1), ev::Activate{});
  // The second emit finds no sink and is dropped. The view is gone from the lookup although the
  // test still holds its handle.
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(mock.view(NodeId(1)), nullptr);
  EXPECT_EQ(mock.released_views(), 1u);
}

TEST(Mock, UnknownKindsRealizeAsPlaceholdersAndCapabilitiesSwitch) {
  Mock mock;
  auto view = mock.realize(NodeId(5), "qiv.piece.mock_unknown", {}, {});
  EXPECT_TRUE(view->placeholder);
  // The placeholder shows its kind between angle brackets, and the kind is also listed by
  // placeholder::seen.
  EXPECT_EQ(view->text, "\u27e8qiv.piece.mock_unknown\u27e9");
  auto seen = qiv_spec::placeholder::seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "qiv.piece.mock_unknown"), seen.end());
  mock.register_kind("qiv.piece.stepper");
  EXPECT_FALSE(mock.realize(NodeId(6), "qiv.piece.stepper", {}, {})->placeholder);

  EXPECT_EQ(mock.capabilities().get(static_cast<std::size_t>(qiv_spec::Cap::Lottie)), qiv_spec::Support::Native);
  mock.set_support(qiv_spec::Cap::Lottie, qiv_spec::Support::Unsupported);
  EXPECT_EQ(mock.capabilities().get(static_cast<std::size_t>(qiv_spec::Cap::Lottie)), qiv_spec::Support::Unsupported);
  // An index past the last capability reads as Unsupported instead of failing.
  EXPECT_EQ(mock.capabilities().get(qiv_spec::kCapCount + 3), qiv_spec::Support::Unsupported);
}

TEST(Mock, AdoptWrapsOnlyCellsItMadeAndANullCellIsFatal) {
  Mock mock;
  auto cell = mock.realize(NodeId(7), "qiv.list_cell", {}, {});
  EXPECT_EQ(mock.adopt(cell.get()), cell);
  EXPECT_TRUE(cell->adopted);
  EXPECT_EQ(mock.count("adopt"), 1u);
  // Turns the panic into its message. With no panic the result is an empty string, which fails the
  // comparison below.
  auto message_of = [&](qiv_spec::RawCell raw) -> std::string {
    try {
      (void)mock.adopt(raw);
    } catch (const qiv_process::Panic& p) {
      return p.what();
    }
    return "";
  };
  EXPECT_EQ(message_of(nullptr), "adopt: null list cell handle");
  // A valid, non-null address that the mock never made must end in the same panic as null.
  int foreign = 0;
  EXPECT_EQ(message_of(&foreign), "adopt: null list cell handle");
}

TEST(Mock, SnapshotsArePngOfTheViewSize) {
  Mock mock;
  EXPECT_EQ(mock.snapshot_window().error(), "no window content");
  auto content = mock.open_window(NodeId(9), qiv_spec::WindowOptions{}, false);
  auto label = mock.realize(NodeId(10), "qiv.label", qiv_spec::Props::of(TextProps{"Hi"}), {});
  mock.insert(content, label, 0);
  mock.set_frame(label, qiv_geometry::Rect::from_xywh(10, 10, 40, 16), nullptr);
  auto png = mock.snapshot_window();
  ASSERT_TRUE(png.has_value());
  // The height field ends at byte 24, so this check has to stop the test before be32 reads that
  // far.
  ASSERT_GT(png->size(), 24u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png->begin()));
  // PNG stores numbers with the high byte first. After the 8 byte signature, and the 4 byte length
  // and 4 byte type of the first chunk, the width stands at 16 and the height at 20.
  auto be32 = [&](std::size_t at) {
    return (std::uint32_t((*png)[at]) << 24) | (std::uint32_t((*png)[at + 1]) << 16) |
           (std::uint32_t((*png)[at + 2]) << 8) | std::uint32_t((*png)[at + 3]);
  };
  EXPECT_EQ(be32(16), 480u);
  EXPECT_EQ(be32(20), 640u);
  auto small = mock.snapshot_window_of(label);
  ASSERT_TRUE(small.has_value());
  EXPECT_NE(*small, *png);
}

TEST(Mock, ImageDecodeReportsThroughTheSinkLater) {
  Mock mock;
  std::vector<qiv_spec::Event> events;
  mock.set_event_sink([&](NodeId, qiv_spec::Event e) { events.push_back(std::move(e)); });
  // The data ends within the header chunk, before any pixels, and still has to decode as 3 by 2:
  // the header is enough for the mock.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                   0, 0, 0, 3, 0, 0, 0, 2, 8, 6, 0, 0, 0};
  mock.decode_image(1, qiv_spec::BitmapId{7}, std::make_shared<const std::vector<std::uint8_t>>(png));
  // Three zero bytes, the input that must be reported as Undecodable.
  mock.decode_image(2, qiv_spec::BitmapId{8}, std::make_shared<const std::vector<std::uint8_t>>(3, 0));
  EXPECT_TRUE(events.empty());
  mock.run_posted();
  ASSERT_EQ(events.size(), 2u);
  const auto* ok = events[0].get<ev::ImageDecoded>();
  ASSERT_TRUE(ok && ok->result.has_value());
  EXPECT_EQ(ok->result->pixels, (qiv_spec::PixelSize{3, 2}));
  EXPECT_EQ(events[1].get<ev::ImageDecoded>()->result.error(), qiv_spec::ImageError::Undecodable);
  EXPECT_TRUE(mock.image_info(qiv_spec::BitmapId{7}).has_value());
  // Encoding after the release must answer with an error event, not with silence.
  mock.release_image(qiv_spec::BitmapId{7});
  mock.encode_image(3, qiv_spec::BitmapId{7}, {});
  mock.run_posted();
  EXPECT_EQ(events.back().get<ev::ImageEncoded>()->result.error(), qiv_spec::ImageError::Released);
}

}  // namespace
}  // namespace qiv_toolkit_mock

namespace qiv_toolkit_mock {
namespace {

TEST(Mock, ReplayedOperationsPaintAndRendersReportLater) {
  Mock mock;
  auto canvas = mock.realize(qiv_spec::NodeId(1), "qiv.canvas", {}, {});
  mock.set_frame(canvas, qiv_geometry::Rect::from_xywh(0, 0, 20, 20), nullptr);
  // Taken before the replay, so that the comparison below shows the operations really changed the
  // picture.
  auto blank = mock.snapshot_window_of(canvas);
  std::vector<qiv_spec::DrawOp> ops = {
      qiv_spec::DrawOp::fill(qiv_spec::Shape::rect(2, 2, 10, 10), qiv_geometry::Color{1, 0, 0, 1}),
      qiv_spec::DrawOp::save(), qiv_spec::DrawOp::concat(qiv_geometry::Transform::translation(5, 5)),
      qiv_spec::DrawOp::fill(qiv_spec::Shape::ellipse(qiv_geometry::Rect::from_xywh(0, 0, 6, 6)),
                             qiv_geometry::Color{0, 0, 1, 1})};  // an unbalanced save is restored
  mock.replay(canvas, ops, {20, 20});
  EXPECT_EQ(canvas->drawing.size(), 4u);
  auto painted = mock.snapshot_window_of(canvas);
  ASSERT_TRUE(blank && painted);
  EXPECT_NE(*blank, *painted);

  std::vector<qiv_spec::Event> events;
  mock.set_event_sink([&](qiv_spec::NodeId, qiv_spec::Event e) { events.push_back(std::move(e)); });
  // The three renders cover each outcome: 100 by 50 at scale 2 gives 200 by 100 pixels, a width of
  // 0 is empty, and 20000 is over the limit of 16384 a side.
  mock.render_bitmap(1, qiv_spec::BitmapId{4}, ops, 100, 50, 2);
  mock.render_bitmap(2, qiv_spec::BitmapId{5}, ops, 0, 50, 2);
  mock.render_bitmap(3, qiv_spec::BitmapId{6}, ops, 20000, 10, 1);
  // The second page has no operations and still counts as a page. Only an empty page list, as in
  // the next call, is an error.
  mock.render_pdf(4, {qiv_spec::PdfPage{ops, 200, 100}, qiv_spec::PdfPage{{}, 100, 100}}, {"Trip", std::nullopt});
  mock.render_pdf(5, {}, {});
  EXPECT_TRUE(events.empty());
  mock.run_posted();
  // One event for each request, in the order of the calls, so the index below is the request
  // number less one.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].get<qiv_spec::ev::BitmapRendered>()->result->pixels, (qiv_spec::PixelSize{200, 100}));
  EXPECT_EQ(events[1].get<qiv_spec::ev::BitmapRendered>()->result.error().message(),
            "the drawing has no size or the PDF has no pages");
  EXPECT_EQ(events[2].get<qiv_spec::ev::BitmapRendered>()->result.error().message(),
            "a 20000 \u00d7 10 pixel bitmap is too large to render");
  const auto& pdf = *events[3].get<qiv_spec::ev::PdfRendered>()->result;
  ASSERT_GT(pdf.size(), 4u);
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 4), "%PDF");
  EXPECT_FALSE(events[4].get<qiv_spec::ev::PdfRendered>()->result.has_value());
  EXPECT_TRUE(mock.image_info(qiv_spec::BitmapId{4}).has_value());
}

}  // namespace
}  // namespace qiv_toolkit_mock
