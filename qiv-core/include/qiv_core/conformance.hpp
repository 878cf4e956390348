#pragma once
// In-process test cases: a case builds a page and drives it through a `Drive`, declaring the
// backend capabilities it needs and what it proves. Cases register at start-up with a
// namespace-scope object; the automation engine (qiv_script::conformance) lists and runs them.
//
//   static const qiv_core::conformance::RegisterTest save_works{"gallery::tests::save_works", [] {
//     return Case()
//         .gui()
//         .proves("qiv.button")
//         .build_page([] { return AnyPiece(button("Save").id("save")); })
//         .run_body([](Drive& d) -> qiv_async::Task<void> {
//           co_await d.tap("save");
//           co_await d.assert_text("save", "Saved");
//         });
//   }};
//
// A Drive call that fails throws `Fail`, which ends the case with its message. Link case files
// as OBJECT libraries (or WHOLE_ARCHIVE): a static archive drops objects nothing refers to.
//
// Sections: actions · cases · drive · registry · test host · side channels.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qiv_async/task.hpp"
#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/conformance_records.hpp"
#include "qiv_geometry/point.hpp"
#include "qiv_spec/cap.hpp"
#include "qiv_spec/support.hpp"

namespace qiv_core::conformance {

// ---- actions: a protocol step described without the protocol (its op and fields).
using ActionValue = std::variant<bool, double, std::int64_t, std::string, std::vector<std::string>,
                                 std::array<double, 2>, std::vector<std::array<double, 2>>>;

struct Action {
  std::string op;
  std::vector<std::pair<std::string, ActionValue>> fields;

  explicit Action(std::string op_name) : op(std::move(op_name)) {}
  Action&& with(std::string key, ActionValue value) &&;
  Action& add(std::string key, ActionValue value) &;
  const ActionValue* field(std::string_view key) const;
};

// What a failed check or step reports; thrown by Drive calls.
struct Fail {
  std::string message;
  const std::string& text() const { return message; }
};

// The reply data of a step, as JSON text ("null" when none).
struct DriveData {
  std::string json = "null";
};

class DriveBackend {
 public:
  virtual ~DriveBackend() = default;
  // Runs the action's step; a failure is thrown as Fail.
  virtual qiv_async::Task<DriveData> run(Action action) = 0;
};

class Drive;
using Body = std::function<qiv_async::Task<void>(Drive&)>;
using PageFn = std::function<AnyPiece()>;

// ---- cases
enum class CaseKind : std::uint8_t { Headless, Gui };

struct SupportRequirement {
  std::string name;
  std::function<qiv_spec::Support()> probe;
};

class Case {
 public:
  Case() = default;

  Case&& named(std::string name) &&;
  Case&& headless() &&;
  Case&& gui() &&;
  // `requires` is a keyword: a required capability.
  Case&& require(qiv_spec::Cap cap) &&;
  Case&& requires_support(std::string name, std::function<qiv_spec::Support()> probe) &&;
  Case&& proves_cap(qiv_spec::Cap cap) &&;         // "cap:<name>"
  Case&& proves_duty(std::string duty) &&;         // "duty:<duty>"
  Case&& proves_modifier(std::string modifier) &&; // "modifier:<modifier>"
  Case&& proves(std::string kind) &&;              // "kind:<kind>"
  Case&& shots(std::vector<std::string> names) &&;
  Case&& build_page(PageFn page) &&;
  Case&& run_body(Body body) &&;

  const std::string& name() const { return name_; }
  CaseKind kind() const { return kind_; }
  const std::vector<qiv_spec::Cap>& required() const { return required_; }
  const std::vector<SupportRequirement>& support() const { return support_; }
  const std::vector<std::string>& proven() const { return proves_; }
  const std::vector<std::string>& wanted_shots() const { return shots_; }
  const PageFn& page() const { return page_; }
  const Body& body() const { return body_; }
  // The name of the first support requirement whose probe answers Unsupported.
  std::optional<std::string> missing_support() const;

 private:
  std::string name_;
  CaseKind kind_ = CaseKind::Headless;
  std::vector<qiv_spec::Cap> required_;
  std::vector<SupportRequirement> support_;
  std::vector<std::string> proves_;
  std::vector<std::string> shots_;
  PageFn page_;
  Body body_;
};

// ---- drive: each call performs one protocol step (named in the comment) and throws Fail
// when it fails.
class Drive {
 public:
  using Point = qiv_geometry::Point;
  using Task = qiv_async::Task<DriveData>;
  explicit Drive(DriveBackend& backend) : backend_(&backend) {}

  Task run(Action action) { return backend_->run(std::move(action)); }
  // Fail with the message unless the condition holds.
  static void check(bool condition, std::string message);

  Task tap(std::string id);                                    // tap
  Task tap_at(std::string id, Point at);                       // tap with "at"
  Task double_tap(std::string id);
  Task long_press(std::string id);
  Task press(std::string id, bool release = false);
  Task hover(std::string id);
  Task hover_leave(std::string id);
  Task pan(std::string id, Point by);
  Task pinch(std::string id, double scale);
  Task rotate(std::string id, double rotation);
  Task touches(std::string id, std::vector<Point> points, std::string phase = "began");
  Task pointer(std::string kind);
  Task drag(std::string id, Point from, Point to);
  Task fling(std::string id, Point from, Point to, Point velocity);  // drag with "velocity"
  Task key(std::string key, std::optional<std::string> id = std::nullopt);
  Task key_phase(std::string key, std::string phase, std::optional<std::string> id = std::nullopt);
  Task input(std::string id, std::string text);
  Task submit(std::string id);
  Task toggle(std::string id, std::optional<bool> on = std::nullopt);
  Task set_value(std::string id, double value);
  Task select(std::string id, std::int64_t index);
  Task activate(std::string id, std::int64_t index);
  Task focus(std::string id, bool focused = true);
  Task reorder(std::string id, std::int64_t from, std::int64_t to);
  Task delete_row(std::string id, std::int64_t row);
  Task swipe_row(std::string id, std::int64_t row, std::int64_t action, std::string edge = "trailing");
  Task expand(std::string id, std::string row, bool expanded = true);
  Task tree_move(std::string id, std::string row, std::optional<std::string> parent, std::int64_t index);
  Task scroll_to(std::string id, std::string edge);
  Task reveal(std::string id);                                 // scroll_to without an edge
  Task context_menu(std::string id, std::string item);
  Task menu(std::string item);
  Task toolbar_press(std::string item);
  Task toolbar_toggle(std::string item, bool on);
  Task drag_enter(std::string id, std::vector<std::string> files);   // drop, phase enter
  Task drag_leave(std::string id);                                   // drop, phase leave
  Task drop_files(std::string id, std::vector<std::string> files);
  Task drop_text(std::string id, std::string text);
  Task navigate(std::string route);
  Task nav_back();
  Task dialogs_scripted();                                     // dialog_mode scripted
  Task respond(std::int64_t button);
  Task respond_text(std::string text);
  Task assert_presented(std::optional<std::string> title = std::nullopt);
  Task assert_visible(std::string id);
  Task assert_missing(std::string id);
  Task assert_hidden(std::string id);
  Task assert_text(std::string id, std::string text);
  Task assert_value(std::string id, ActionValue value);
  Task assert_on(std::string id, bool on);                     // assert_value with the flag
  Task assert_enabled(std::string id, bool enabled);           // assert_native "enabled"
  Task assert_frame(std::string id, double x, double y, double width, double height);
  Task assert_size(std::string id, double width, double height);  // assert_frame, size only
  Task assert_displayed_opacity(std::string id, double opacity);
  Task assert_native_text(std::string id, std::string text);
  Task assert_focused(std::string id, bool focused = true);
  Task assert_route(std::string route);
  Task assert_announced(std::string text);
  Task assert_opened_url(std::string url);
  Task a11y_audit(std::optional<std::string> id = std::nullopt);
  Task sample_pixel(std::string id, double x, double y, std::string color);
  Task wait_idle();
  Task pause(double secs);                                     // sleeps on the engine side
  Task shot(std::string name);                                 // an in-process screenshot

 private:
  DriveBackend* backend_;
};

// ---- registry
struct TestFn {
  std::string path;  // "module::tests::name"
  std::function<Case()> declare;
  // The last "::" segment of the path, trimmed.
  std::string name() const;
  // The declaration's case, named.
  Case make_case() const;
};

void register_test(TestFn test);
std::vector<TestFn> tests();
// Every case, sorted by name.
std::vector<Case> cases();
std::optional<Case> case_named(std::string_view name);

// Registers at start-up: a namespace-scope object in the case's source file.
struct RegisterTest {
  RegisterTest(std::string_view path, std::function<Case()> declare);
};

namespace registry {
std::vector<TestFn> compiled_tests();
// None when valid; a duplicate name gives "duplicate test name \"<name>\": two registered test
// functions carry it — rename one".
std::optional<std::string> validate_registry();
std::optional<std::string> validate_registry(const std::vector<TestFn>& tests);
}  // namespace registry

// ---- test host: the application's test build shows the active case's page (qiv::test_host).
// The host is called with the case to show, or null to show the application again.
using HostFn = std::function<void(const Case* active)>;
void set_host(HostFn host);
bool has_host();
std::optional<std::string> active();
// False without a host.
bool set_active(const Case& c);
void clear_active();

// ---- side channels: conformance_records.hpp

}  // namespace qiv_core::conformance
