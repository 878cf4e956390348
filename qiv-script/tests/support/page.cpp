/*
 * Builds the page that the script tests drive and ties it to a mock toolkit. Setting up installs a
 * tree over the mock, routes the mock's events into the core's queue, builds the pieces inside a
 * scope and lays them out; post_to additionally directs posted and delayed work to the mock.
 * Taking down ends the scope before the state its pieces use.
 */
#include "support/page.hpp"

#include "qiv_core/layout/overlay_layouts.hpp"
#include "qiv_core/lifecycle/posters.hpp"

namespace qiv_script::testing {

using namespace qiv_pieces;

qiv_core::AnyPiece page(const PageState& s) {
  // The lambdas hold the signal itself, not a reference into s. The button reads it untracked,
  // while the label's get() ties it to the signal, so its text follows the taps.
  auto taps = s.taps;
  return column(button("Save").action([taps] { taps.set(taps.get_untracked() + 1); }).id("save"),
                button("Off").enabled(false).id("off"),
                label([taps] { return std::to_string(taps.get()); }).id("count"),
                text_field(s.name).id("name"),
                secure_field(s.secret).id("secret"),
                toggle(s.round_trip, "Round trip").id("round"),
                slider(s.nights, 1, 30).id("nights"))
      .spacing(Space::Sm)
      .any();
}

void PageFixture::SetUp() {
  mock = std::make_shared<Mock>();
  mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
    if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
    if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
    if (auto* t = p.get<qiv_spec::props::TextFieldPatch>()) return t->text;
    return std::nullopt;
  });
  // Root and layout are set while the tree is still owned here; install_tree takes it over, and
  // later access goes through with_tree.
  auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
  root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
  owned->set_layout(root, std::make_shared<qiv_core::layout::OverlayLayout>(qiv_core::layout::Alignment::TopStart));
  qiv_core::install_tree(std::move(owned));
  mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
  scope = qiv_reactive::Scope::child();
  state = std::make_unique<PageState>();
  build_page(root, scope, *state, 800, 600);
}

void build_page(qiv_core::RNode root, qiv_reactive::Scope& scope, const PageState& s, double width, double height) {
  scope.enter([&] {
    qiv_core::BuildCx cx(root);
    cx.build(page(s));
  });
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    t.set_root_size(root, width, height);
    t.layout_if_needed();
  });
}

void post_to(const std::shared_ptr<Mock>& mock) {
  // The posters are process-wide, so a strong pointer would keep the mock alive past its test.
  // Work that arrives after the mock is gone is dropped.
  std::weak_ptr<Mock> weak = mock;
  qiv_core::lifecycle::install_posters(
      [weak](qiv_reactive::PostedTask t) {
        if (auto m = weak.lock()) m->post(std::move(t));
      },
      [weak](std::uint32_t ms, qiv_reactive::PostedTask t) {
        if (auto m = weak.lock()) m->post_delayed(ms, std::move(t));
      });
}

void PageFixture::TearDown() {
  scope.dispose();
  state.reset();
  qiv_core::prepare_remount();
}

qiv_toolkit_mock::MockView* PageFixture::view_of(std::string_view id) {
  auto e = qiv_script::find(id);
  return e ? mock->view(qiv_core::to_node_id(e->view)) : nullptr;
}

}  // namespace qiv_script::testing
