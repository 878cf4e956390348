/*
 * Builds the gallery on a mock toolkit, so neither test needs a display. The first test mounts the
 * page directly, lays it out at a fixed size and walks the node tree to check what was realized.
 * The second mounts it inside the test host, wires up posting, tasks and events, and polls the
 * script engine until the registered cases have reported. Both install a process-wide tree, build
 * inside a reactive scope, and must dispose that scope and call prepare_remount at the end so that
 * the next test starts afresh.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "gallery.hpp"
#include "qiv/test_host.hpp"
#include "qiv_async/executor.hpp"
#include "qiv_core/lifecycle/posters.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_script/executor.hpp"
#include "qiv_script/server.hpp"
#include "qiv_script_protocol/json.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace {

using qiv_core::RNode;
using qiv_core::TreeOps;
using qiv_core::with_tree;

// The gallery with the capabilities that choose a native form switched on (extension kinds
// registered) and with none.
class Gallery : public testing::TestWithParam<bool> {};

TEST_P(Gallery, RealizesWithoutPlaceholdersAndLaysOut) {
  auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
  const bool native = GetParam();
  // The native run registers the pager and disclosure kinds and also marks their capabilities as
  // native, along with Split. The other run turns all support off, so the same page has to be
  // composed from other pieces.
  if (native) {
    mock->register_kind("qiv.piece.pager");
    mock->register_kind("qiv.piece.disclosure");
    mock->set_native_document_tabs(true);
    for (auto cap : {qiv_spec::Cap::Pager, qiv_spec::Cap::DisclosureGroup, qiv_spec::Cap::Split})
      mock->set_support(cap, qiv_spec::Support::Native);
  } else {
    mock->set_all_support(qiv_spec::Support::Unsupported);
  }
  // The mock learns a view's text from its property patches through this reader. Without the label
  // branch, the title check at the end would have no text to compare.
  mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
    if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
    if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
    return std::nullopt;
  });
  // The root is opened and given its layout while the tree is still owned here, because
  // install_tree takes the ownership away.
  auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
  RNode root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
  owned->set_layout(root, std::make_shared<qiv_core::layout::FillThrough>());
  qiv_core::install_tree(std::move(owned));
  qiv_gallery::install_catalog();
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] {
    qiv_core::BuildCx cx(root);
    qiv_gallery::gallery().build(cx);
  });
  with_tree([&](TreeOps& t) {
    // The size is set by hand and layout is run explicitly, since the walk below expects nodes
    // with views to have frames already.
    t.set_root_size(root, 900, 700);
    t.layout_if_needed();
  });

  std::size_t views = 0, placeholders = 0, unplaced = 0;
  std::set<std::string> kinds;
  std::function<void(RNode)> walk = [&](RNode n) {
    with_tree([&](TreeOps& t) {
      if (auto k = t.node_kind(n)) kinds.insert(*k);
      if (t.has_view(n)) {
        ++views;
        if (auto* v = mock->view(qiv_core::to_node_id(n)); v && v->placeholder) {
          ++placeholders;
          ADD_FAILURE() << "placeholder for " << v->kind;
        }
      }
      // Flattened hosts (conditional content) are placed through their children.
      if (t.has_view(n) && !t.node_frame(n)) {
        ++unplaced;
        ADD_FAILURE() << "unplaced " << t.node_kind(n).value_or("?");
      }
    });
    // The child list is returned from with_tree before the recursion starts, so calls to with_tree
    // do not nest as the walk goes deeper.
    for (RNode c : with_tree([&](TreeOps& t) { return t.children_of(n); })) walk(c);
  };
  walk(root);
  // A page that built almost nothing would also have zero placeholders and zero unplaced nodes, so
  // a minimum number of views is required.
  EXPECT_GT(views, 40u);
  EXPECT_EQ(placeholders, 0u);
  EXPECT_EQ(unplaced, 0u);
  // Each form was really built: the native kinds exactly when the backend has them.
  for (std::string kind : {"qiv.piece.pager", "qiv.piece.disclosure", "qiv.split"})
    EXPECT_EQ(kinds.contains(kind), native) << kind;
  auto title = with_tree([](TreeOps& t) { return t.find_by_id("gallery_title"); });
  ASSERT_TRUE(title);
  EXPECT_EQ(mock->view(qiv_core::to_node_id(*title))->text, "Piece gallery");
  scope.dispose();
  qiv_core::prepare_remount();
}

// The generator turns the parameter into the test's suffix, so true runs as "native" and false as
// "composed".
INSTANTIATE_TEST_SUITE_P(Backends, Gallery, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "native" : "composed"; });

// The gallery's in-process cases, run by the automation engine on the mock as a driver's
// run_tests would run them (polled, the mock's clock moving between polls).
TEST(GalleryCases, PassOnTheMock) {
  auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
  mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
    if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
    if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
    if (auto* t = p.get<qiv_spec::props::TextFieldPatch>()) return t->text;
    return std::nullopt;
  });
  // The posters are installed globally and may outlive this test's mock. Holding it weakly keeps
  // them from extending its life, and a task posted after it is gone is simply dropped.
  std::weak_ptr<qiv_toolkit_mock::Mock> weak = mock;
  qiv_core::lifecycle::install_posters(
      [weak](qiv_reactive::PostedTask t) {
        if (auto m = weak.lock()) m->post(std::move(t));
      },
      [weak](std::uint32_t ms, qiv_reactive::PostedTask t) {
        if (auto m = weak.lock()) m->post_delayed(ms, std::move(t));
      });
  qiv_async::resume_tasks_after_remount();
  qiv_async::install_task_spawner();
  auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
  RNode root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
  owned->set_layout(root, std::make_shared<qiv_core::layout::FillThrough>());
  qiv_core::install_tree(std::move(owned));
  // Events from the mock are queued for the core, which is how a driven tap or input gets to the
  // page's handlers.
  mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
  qiv_gallery::install_catalog();
  // As launch does: every turn ends with a layout pass, so case pages get their frames.
  static const bool layout_hook = [] {
    // The static initializer adds the hook once per process, even if the test is repeated; a plain
    // call would add another hook on each run.
    qiv_reactive::on_turn_end([] { qiv_core::try_with_tree([](TreeOps& t) { t.layout_if_needed(); }); });
    return true;
  }();
  (void)layout_hook;
  auto scope = qiv_reactive::Scope::child();
  scope.enter([&] {
    qiv_core::BuildCx cx(root);
    cx.build(qiv::test_host([] { return qiv_gallery::gallery(); }));
  });
  with_tree([&](TreeOps& t) {
    t.set_root_size(root, 900, 1240);
    t.layout_if_needed();
  });
  using qiv_script_protocol::Step;
  auto poll = [] { return qiv_script::step(Step::RunTests{.filter = {}, .shots = qiv_script_protocol::ShotPolicy::Always}); };
  auto reply = poll();
  // Polling stops on success, on a failure that is not retryable, or after 1000 rounds. Advancing
  // the mock's clock by 100 each round lets delayed tasks come due, for at most 100,000 in total.
  for (int i = 0; i < 1000 && !reply.ok && reply.retryable; ++i) {
    mock->advance(100);
    reply = poll();
  }
  ASSERT_TRUE(reply.ok) << reply.error.value_or("");
  auto report = nlohmann::json::parse(reply.data->text);
  std::set<std::string> names;
  for (const auto& t : report["tests"]) {
    // The report uses the short name: the case registered as "qiv_gallery::cases::toggle_flips"
    // appears as "toggle_flips".
    names.insert(t["name"].get<std::string>());
    EXPECT_EQ(t["verdict"], "pass") << t["name"] << ": " << t["message"];
  }
  // The loop above passes on an empty report, so two known names are required to show that the
  // cases were really linked in and run.
  EXPECT_TRUE(names.contains("toggle_flips") && names.contains("gallery_shows_every_section")) << report.dump();
  bool gallery_shot = false;
  // Both comparisons are combined before the |=, so one entry has to match the test and the shot
  // name together.
  for (const auto& shot : report["shots"]) gallery_shot |= shot["test"] == "gallery_shows_every_section" && shot["name"] == "gallery";
  EXPECT_TRUE(gallery_shot);
  // The application's own page is back once the run is over.
  EXPECT_TRUE(with_tree([](TreeOps& t) { return t.find_by_id("gallery_title"); }));
  // The page's scope goes first, while tasks and posters still exist; the posters are cleared only
  // after the tasks have been shut down.
  scope.dispose();
  qiv_async::shutdown_tasks();
  qiv_core::lifecycle::clear_posters();
  qiv_core::prepare_remount();
}

}  // namespace
