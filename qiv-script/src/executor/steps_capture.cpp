// Screenshots and pixel sampling.
#include <cmath>
#include <cstdio>

#include "qiv_core/windows/windows.hpp"
#include "qiv_process/base64.hpp"
#include "qiv_script/png.hpp"
#include "steps.hpp"

namespace qiv_script::steps {
namespace {

using qiv_spec::capture::Readiness;

// Just an explicit Unsupported answer skips the capture steps; any other support level goes on and
// lets the capture itself succeed or fail.
bool snapshot_unsupported() {
  return tree([](TreeOps& t) { return t.capability(qiv_spec::Cap::Snapshot); }) == qiv_spec::Support::Unsupported;
}

// Writes the high nibble before the low one, so (255, 128, 0) becomes "#ff8000". The mismatch
// message uses it so that the found colour reads in the same form as the wanted one.
std::string hex_color(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (std::uint8_t c : {r, g, b}) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

// Checks run from cheapest to dearest: support, settled state, window, readiness, then the
// capture. Every reply after a passed readiness check carries the revision or the capture error.
Reply run(const S::Screenshot& s, Ctx& ctx) {
  if (snapshot_unsupported()) {
    Reply r = ok();
    // The step still succeeds here; the flag tells the receiver that no picture will follow.
    r.screenshot_unsupported = true;
    return r;
  }
  // Either check may supply its own reply, which ends this attempt before a window is looked up or
  // captured.
  if (auto busy = unsettled()) return *busy;
  if (auto busy = hosts_unsettled()) return *busy;
  std::optional<RNode> root;
  if (s.window) {
    root = qiv_core::windows::window_root_by_key(*s.window);
    if (!root) return retry("no window " + in_quotes(*s.window));
  } else {
    root = tree([](TreeOps& t) { return t.root_node(); });
    if (!root) return retry("no window " + in_quotes(""));
  }
  Readiness ready = tree([&](TreeOps& t) { return t.capture_readiness(*root, ctx.sequence); });
  if (ready.state == Readiness::State::NotYet) {
    // NotYet asks for another attempt and marks it as a fast one, unlike the Failed state below,
    // which retries without that flag.
    Reply r = retry(std::string(messages::kScreenshotCheckpoint));
    r.fast_retry = true;
    return r;
  }
  if (ready.state == Readiness::State::Failed) return retry("screenshot readiness: " + ready.error);
  Reply reply = ok();
  reply.capture_revision = ready.revision;
  // Without in_process the step ends at the readiness check: the reply holds the revision and no
  // image data.
  if (!s.in_process) return reply;
  auto png = tree([&](TreeOps& t) { return t.snapshot_window(*root); });
  // A window with nothing to draw yet fails with its own error until the step's time is up;
  // an early failure never disables later screenshots.
  if (!png) return retry("screenshot: " + png.error());
  reply.png_base64 = qiv_process::base64::encode(*png);
  return reply;
}

Reply run(const S::SamplePixel& s, Ctx& ctx) {
  // The colour is parsed before the support check, so a malformed one is a final failure even
  // where pixels cannot be read.
  auto want = parse_hex_color(s.color);
  if (!want) return final_fail("sample_pixel: " + in_quotes(s.color) + " is not #rrggbb");
  if (snapshot_unsupported()) return ok_unread({"pixel"});
  if (auto busy = unsettled()) return *busy;
  if (auto busy = hosts_unsettled()) return *busy;
  auto root = tree([](TreeOps& t) { return t.root_node(); });
  if (!root) return retry(std::string(messages::kWindowNoFrame));
  Readiness ready = tree([&](TreeOps& t) { return t.capture_readiness(*root, ctx.sequence); });
  if (ready.state == Readiness::State::NotYet) {
    Reply r = retry(std::string(messages::kPixelCheckpoint));
    r.fast_retry = true;
    return r;
  }
  if (ready.state == Readiness::State::Failed) return retry("sample_pixel readiness: " + ready.error);
  auto e = find(s.id);
  if (!e) return e.error();
  auto frame = window_frame(*e);
  if (!frame) return retry(in_quotes(s.id) + " has no frame");
  // Finds the window's width in the units of element frames, to turn them into image pixels. The
  // root's own frame is preferred and the window's recorded width is the fallback. Zero or
  // negative widths are passed over because the result is used as a divisor.
  auto window_width = tree([&](TreeOps& t) -> std::optional<double> {
    for (const auto& w : t.window_roots())
      if (w.root == *root) {
        if (auto f = t.node_frame(w.root); f && f->size.width > 0) return f->size.width;
        if (w.width > 0) return w.width;
      }
    return std::nullopt;
  });
  if (!window_width) return retry(std::string(messages::kWindowNoFrame));
  auto png = tree([&](TreeOps& t) { return t.snapshot_window(*root); });
  if (!png) return retry("sample_pixel capture: " + png.error());
  auto image = Png::read(*png);
  if (!image) return final_fail("sample_pixel decode: " + image.error());
  // Pixels per layout unit, held to at least 1. A 1600-pixel image of an 800-wide window gives 2,
  // so an element at x 10.25 sampled at offset 5 reads column floor(15.25 * 2) = 30.
  const double ratio = std::max(1.0, static_cast<double>(image->width) / *window_width);
  // Positions left of or above the image are clamped to 0, while those past the right or bottom
  // edge fail below.
  const double px = std::max(0.0, std::floor((frame->origin.x + s.x) * ratio));
  const double py = std::max(0.0, std::floor((frame->origin.y + s.y) * ratio));
  const std::string at = "(" + number_text(s.x) + ", " + number_text(s.y) + ")";
  // The comparison is made on doubles, before the casts to 32 bits, so the casts get values that
  // fit the image.
  if (px >= image->width || py >= image->height) return final_fail(in_quotes(s.id) + ": " + at + " is outside the capture");
  auto pixel = Png::pixel(*image, static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
  if (!pixel) return final_fail("sample_pixel decode: " + pixel.error());
  const auto rgba = Png::rgba_of(*image, *pixel);
  // The tolerance applies to each colour channel by itself. With the default 64, an expected 128
  // accepts 64 to 192. Alpha is not compared.
  const int tolerance = s.tolerance ? *s.tolerance : 64;
  const int expected[3] = {static_cast<int>(std::lround(want->r * 255)), static_cast<int>(std::lround(want->g * 255)),
                           static_cast<int>(std::lround(want->b * 255))};
  // A wrong colour asks for a retry instead of failing for good, since a later frame may show the
  // wanted one.
  for (int c = 0; c < 3; ++c)
    if (std::abs(static_cast<int>(rgba[static_cast<std::size_t>(c)]) - expected[c]) > tolerance)
      return retry(in_quotes(s.id) + " at " + at + ": " + hex_color(rgba[0], rgba[1], rgba[2]) + " ≠ " + s.color);
  return ok();
}

}  // namespace qiv_script::steps
