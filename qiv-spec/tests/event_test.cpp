/*
 * Fixes the numbers, names and payload access of events. Compile-time checks pin the tags, so a
 * changed number stops the build before any test runs. The runtime test then checks that names are
 * distinct, that an event gives its payload back only under its own type, and that equality looks
 * at the payload. It also pins the texts that extension controls report.
 */
#include <gtest/gtest.h>

#include <set>

#include "qiv_spec/event.hpp"

namespace qiv_spec {
namespace {

// The tags are a wire contract with backends and scripts: pin every fixed one.
static_assert(event_tag<ev::Activate> == 0 && event_tag<ev::PointerChanged> == 20 && event_tag<ev::Drag> == 22);
static_assert(event_tag<ev::Dismiss> == 33 && event_tag<ev::Key> == 35 && event_tag<ev::WindowResized> == 36);
static_assert(event_tag<ev::Presented> == 38 && event_tag<ev::ToolbarInput> == 45 && event_tag<ev::Lifecycle> == 50);
static_assert(event_tag<ev::ListReorder> == 54 && event_tag<ev::ListDelete> == 56 && event_tag<ev::ListSwipe> == 58);
static_assert(event_tag<ev::PopoverDismissed> == 59 && event_tag<ev::TreeDisclosure> == 62);
static_assert(event_tag<ev::TreeSelection> == 64);
static_assert(event_tag<ev::RouteRequest> == 37 && event_tag<ev::SearchChanged> == 46 && event_tag<ev::SearchSubmitted> == 49);
static_assert(event_tag<ev::CoverDismissed> == 60 && event_tag<ev::Metrics> == 21);

TEST(Event, TagsNamesAndPayloads) {
  std::set<std::string_view> names;
  // A set drops repeats, so a size equal to the tag count proves that no two tags share a name.
  for (std::size_t t = 0; t < kEventTagCount; ++t) names.insert(event_name(static_cast<std::uint8_t>(t)));
  EXPECT_EQ(names.size(), kEventTagCount);
  // 65 is one past TreeSelection, the highest tag pinned above, and such a tag gets an empty name
  // instead of a failure.
  EXPECT_EQ(event_name(65), "");

  Event key = ev::Key{KeyEvent::named("Escape")};
  EXPECT_EQ(key.tag(), 35);
  EXPECT_EQ(key.name(), "Key");
  ASSERT_TRUE(key.get<ev::Key>());
  EXPECT_EQ(key.get<ev::Key>()->event.key, Key(Key::Kind::Escape));
  // Asking for another event type gives a null result, not a reinterpreted payload.
  EXPECT_FALSE(key.get<ev::Activate>());

  Event decoded = ev::ImageDecoded{7, BitmapInfo{{4, 2}, 1, ImageFormat::Png, true}};
  EXPECT_EQ(decoded.get<ev::ImageDecoded>()->result->pixels, (PixelSize{4, 2}));
  // The same id 7 with an error in place of the bitmap. The two events must differ, so comparison
  // has to include the result and not just the tag and id.
  Event failed = ev::ImageDecoded{7, std::unexpected(ImageError::Undecodable)};
  EXPECT_NE(decoded, failed);
  // A default event is an Activate, the event with tag 0.
  EXPECT_EQ(Event(ev::Activate{}), Event());
  EXPECT_EQ(Event(ev::Lifecycle{Lifecycle::DidExit}).tag(), 50);

  // Extension controls name what they report; pieces match these texts exactly.
  EXPECT_EQ(ev::Control::kStepperValue, "stepper:value");
  EXPECT_EQ(ev::Control::kColorPickerValue, "colorpicker:value");
  EXPECT_EQ(ev::Control::kDatePickerValue, "datepicker:value");
  EXPECT_EQ(ev::Control::kTimePickerValue, "timepicker:value");
  EXPECT_EQ(ev::Control::kPullRefreshBegin, "pullrefresh:begin");
  // The constant is copied into a string because the event owns its name.
  Event control = ev::Control{"3", std::string(ev::Control::kStepperValue), 0};
  EXPECT_EQ(control.tag(), 43);
}

}  // namespace
}  // namespace qiv_spec
