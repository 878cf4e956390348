// In-process test cases for today's pieces: each builds a small page and drives it by id.
// Linked as an OBJECT library into the gallery and its tests (nothing refers to these objects,
// so a static archive would drop them).

#include "gallery.hpp"
#include "qiv_core/conformance.hpp"
#include "qiv_pieces/qiv_pieces.hpp"

namespace qiv_gallery::cases {
namespace {

using namespace qiv_pieces;
using qiv_async::Task;
using qiv_core::AnyPiece;
using qiv_core::conformance::Case;
using qiv_core::conformance::Drive;
using qiv_core::conformance::RegisterTest;
using qiv_reactive::Signal;

// The handler and the label each capture taps by value, so the page works only because copies of a
// Signal share one state. The label reads with get, which ties its text to the signal, while the
// handler uses get_untracked because it needs just the current number.
const RegisterTest button_counts_taps{"qiv_gallery::cases::button_counts_taps", [] {
  return Case()
      .gui()
      .proves("qiv.button")
      .proves_duty("tap")
      .build_page([] {
        Signal<int> taps(0);
        return column(button("Count").action([taps] { taps.set(taps.get_untracked() + 1); }).id("case_count"),
                      label([taps] { return std::to_string(taps.get()); }).id("case_taps"))
            .any();
      })
      .run_body([](Drive& d) -> Task<void> {
        co_await d.assert_text("case_taps", "0");
        // Each tap is awaited before the next, so the handler runs from 0 to 1, 2 and 3, and the
        // label must read "3".
        for (int i = 0; i < 3; ++i) co_await d.tap("case_count");
        co_await d.assert_text("case_taps", "3");
      });
}};

const RegisterTest text_field_takes_input{"qiv_gallery::cases::text_field_takes_input", [] {
  return Case()
      .gui()
      .proves("qiv.text_field")
      .build_page([] {
        // The starting text differs from what the case types, so the greeting can match only if
        // the input reached this signal.
        Signal<std::string> name(std::string("Ada"));
        return column(text_field(name).width(200).id("case_name"), label([name] { return "Hello, " + name.get(); }).id("case_greeting"))
            .any();
      })
      .run_body([](Drive& d) -> Task<void> {
        co_await d.input("case_name", "Grace");
        co_await d.assert_text("case_greeting", "Hello, Grace");
        // The greeting proves that the signal changed; this checks the text held by the field
        // itself.
        co_await d.assert_native_text("case_name", "Grace");
      });
}};

const RegisterTest toggle_flips{"qiv_gallery::cases::toggle_flips", [] {
  return Case()
      .gui()
      .proves("qiv.toggle")
      .build_page([] {
        Signal<bool> on(false);
        return column(toggle(on, "Round trip").id("case_toggle"), label([on] { return on.get() ? "on" : "off"; }).id("case_state"))
            .any();
      })
      .run_body([](Drive& d) -> Task<void> {
        // No target state is given here, so the signal's initial false has to become true. The
        // later call passes false explicitly, and the label must follow both times.
        co_await d.toggle("case_toggle");
        co_await d.assert_text("case_state", "on");
        co_await d.assert_on("case_toggle", true);
        co_await d.toggle("case_toggle", false);
        co_await d.assert_text("case_state", "off");
      });
}};

const RegisterTest slider_moves{"qiv_gallery::cases::slider_moves", [] {
  return Case()
      .gui()
      .proves("qiv.slider")
      .build_page([] {
        Signal<double> nights(7.0);
        // The cast drops the fraction before formatting: 12.0 gives "12 nights", where to_string
        // on the double would give "12.000000 nights".
        return column(slider(nights, 1, 30).width(200).id("case_slider"),
                      label([nights] { return std::to_string(static_cast<int>(nights.get())) + " nights"; }).id("case_nights"))
            .any();
      })
      .run_body([](Drive& d) -> Task<void> {
        // 12 lies inside the slider's 1 to 30 range and differs from the initial 7, so a slider
        // that did not move fails both checks.
        co_await d.set_value("case_slider", 12);
        co_await d.assert_text("case_nights", "12 nights");
        co_await d.assert_value("case_slider", 12.0);
      });
}};

const RegisterTest gallery_shows_every_section{"qiv_gallery::cases::gallery_shows_every_section", [] {
  return Case()
      .gui()
      .require(qiv_spec::Cap::Snapshot)
      .shots({"gallery"})
      .build_page([] { return gallery(); })
      .run_body([](Drive& d) -> Task<void> {
        co_await d.assert_visible("gallery_title");
        // The tap must come before the name check, which expects the text as it stands after
        // saving.
        co_await d.tap("gallery_save");
        co_await d.assert_text("gallery_name", "Ada!");
        // The name matches the one declared in shots above, and PassOnTheMock looks for this same
        // test and shot pair in its report.
        co_await d.shot("gallery");
      });
}};

}  // namespace
}  // namespace qiv_gallery::cases
