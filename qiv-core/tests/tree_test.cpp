/*
 * Runs structural operations on the node tree and checks what reaches a recording mock backend.
 * Changes go through with_tree, which borrows the tree for one operation; results are then read
 * from the tree, from the mock's views and from its operation log. Input comes in as mock events,
 * and handlers get them once no borrow is held. Nodes exist with or without a native view, and
 * several tests check that a view-less node still counts for structure, enablement and events.
 * Observers, translators and the hooks set here live outside the tree, so tests that install them
 * clear them again.
 */
#include <gtest/gtest.h>

#include "qiv_core/tree/hooks.hpp"
#include "qiv_core/tree/probe_readers.hpp"
#include "qiv_core/tree/slot_map.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/signal.hpp"
#include "qiv_process/testing/log_lines.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;
namespace ev = qiv_spec::ev;

class Tree : public TreeFixture {};

TEST_F(Tree, VirtualNodeMapsChildrenOntoConsecutiveNativeIndexes) {
  RNode first = add(root);
  RNode virt = add(root, "qiv.layout", false);
  RNode last = add(root);
  // Dropping the setup's inserts leaves just the two below in the log, which the count relies on.
  mock->clear_log();
  RNode x = add(virt);
  RNode y = add(virt);
  auto inserts = mock->ops("insert");
  ASSERT_EQ(inserts.size(), 2u);
  // The node between has no view, so its children are inserted into the nearest ancestor that has
  // one.
  EXPECT_EQ(inserts[0].node, to_node_id(root));
  EXPECT_EQ(inserts[0].other, to_node_id(x));
  // x is child 0 of its own parent, but first already takes native index 0, so x lands at 1 and y
  // at 2, which pushes last to 3.
  EXPECT_EQ(inserts[0].index, 1u);
  EXPECT_EQ(inserts[1].other, to_node_id(y));
  EXPECT_EQ(inserts[1].index, 2u);
  EXPECT_EQ(view(root).child_nodes(),
            (std::vector{to_node_id(first), to_node_id(x), to_node_id(y), to_node_id(last)}));
  EXPECT_EQ(mock->view(to_node_id(virt)), nullptr);
}

TEST_F(Tree, AttachAtPastTheEndAppends) {
  RNode a = add(root);
  RNode b = make();
  with_tree([&](TreeOps& t) { t.attach_at(root, b, 99); });
  EXPECT_EQ(tree->children_of(root), (std::vector{a, b}));
  // Index 99 is cut to the number of children present, which is 1 here, before the backend sees
  // it.
  EXPECT_EQ(mock->ops("insert").back().index, 1u);
}

TEST_F(Tree, ReparentOntoDescendantOrCurrentParentChangesNothing) {
  RNode outer = add(root, "qiv.container");
  RNode inner = add(outer, "qiv.container");
  mock->clear_log();
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.reparent(outer, inner); }));
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.reparent(outer, outer); }));
  // Moving a node to the parent it already has counts as success, unlike the two refusals above,
  // yet it too must send nothing to the backend.
  EXPECT_TRUE(with_tree([&](TreeOps& t) { return t.reparent(inner, outer); }));
  EXPECT_TRUE(mock->log().empty());
  EXPECT_EQ(tree->parent_of(inner), outer);

  EXPECT_TRUE(with_tree([&](TreeOps& t) { return t.reparent(inner, root); }));
  // A real move takes the view out of its old native parent before inserting it into the new one.
  EXPECT_EQ(mock->op_names(), (std::vector<std::string>{"remove", "insert"}));
  EXPECT_EQ(tree->children_of(root), (std::vector{outer, inner}));
  EXPECT_EQ(view(root).child_nodes(), (std::vector{to_node_id(outer), to_node_id(inner)}));
}

TEST_F(Tree, DetachKeepsTheSubtreeRealizedForALaterAttach) {
  RNode from = add(root, "qiv.container");
  RNode to = add(root, "qiv.container");
  RNode virt = add(from, "qiv.layout", false);
  RNode leaf = add(virt);
  bool handled = false;
  on(leaf, [&](const qiv_spec::Event&) { handled = true; });
  // The address is kept to prove later that the same view came back, not a fresh one built for the
  // second attach.
  auto* leaf_view = mock->view(to_node_id(leaf));
  mock->clear_log();
  // The detached node has no view, so the backend is told to remove the view of the leaf below it.
  EXPECT_TRUE(with_tree([&](TreeOps& t) { return t.detach(virt); }));
  // The views leave their native parent; nothing is released.
  EXPECT_EQ(mock->op_names(), (std::vector<std::string>{"remove"}));
  EXPECT_TRUE(view(from).child_nodes().empty());
  EXPECT_TRUE(tree->children_of(from).empty());
  EXPECT_EQ(tree->parent_of(virt), std::nullopt);
  EXPECT_TRUE(with_tree([&](TreeOps& t) { return t.detach(virt); }));  // already detached
  with_tree([&](TreeOps& t) { t.attach(to, virt); });
  EXPECT_EQ(mock->view(to_node_id(leaf)), leaf_view);
  EXPECT_EQ(view(to).child_nodes(), (std::vector{to_node_id(leaf)}));
  EXPECT_EQ(mock->released_views(), 0u);
  // The handler was registered before the detach, so its running shows that handlers survive the
  // round trip along with the view.
  mock->emit(to_node_id(leaf), ev::Activate{});
  EXPECT_TRUE(handled);
  // Detach reports false for a window root and for a node that no longer exists; an already loose
  // node, as above, is a success.
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.detach(root); }));
  RNode gone = make();
  with_tree([&](TreeOps& t) { t.remove_subtree(gone); });
  EXPECT_FALSE(with_tree([&](TreeOps& t) { return t.detach(gone); }));
}

TEST_F(Tree, ReorderChildrenWithSameOrderIssuesNoBackendCall) {
  RNode a = add(root);
  RNode b = add(root);
  RNode c = add(root);
  mock->clear_log();
  std::vector same{a, b, c};
  with_tree([&](TreeOps& t) { t.reorder_children(root, same); });
  EXPECT_TRUE(mock->log().empty());

  std::vector order{c, a, b};
  with_tree([&](TreeOps& t) { t.reorder_children(root, order); });
  // Every child changes place here: c goes from 2 to 0, a from 0 to 1, b from 1 to 2.
  EXPECT_EQ(mock->count("move_child"), 3u);
  EXPECT_EQ(view(root).child_nodes(), (std::vector{to_node_id(c), to_node_id(a), to_node_id(b)}));
}

TEST_F(Tree, AttachingMisuseIsFatalWithTheTreesPrefix) {
  RNode a = add(root, "qiv.container");
  RNode child = add(a);
  RNode loose = make();
  RNode gone = make();
  with_tree([&](TreeOps& t) { t.remove_subtree(gone); });
  // The operation is kept as a function so that each one runs inside its own borrow and its own
  // panic check.
  struct Case {
    std::function<void(TreeOps&)> op;
    std::string message;
  } cases[] = {
      {[&](TreeOps& t) { t.attach(root, child); }, "qiv: attach a child that already has a parent"},
      {[&](TreeOps& t) { t.attach(child, a); }, "qiv: attach a child that already has a parent"},
      {[&](TreeOps& t) { t.attach(loose, loose); }, "qiv: attach a node under itself or its own descendant"},
      {[&](TreeOps& t) { t.attach(gone, loose); }, "qiv: attach to missing parent"},
      {[&](TreeOps& t) { t.attach(root, gone); }, "qiv: attach missing child"},
  };
  // All cases share one tree, so a refused call must also give up its borrow; otherwise the next
  // case would fail with the re-entrancy message instead of its own.
  for (const auto& c : cases) EXPECT_EQ(panic_of([&] { with_tree(c.op); }), c.message);
  // The parent has a single child, so this list is wrong both in length and by naming that child
  // twice.
  std::vector<RNode> not_a_permutation{child, child};
  EXPECT_EQ(panic_of([&] { with_tree([&](TreeOps& t) { t.reorder_children(a, not_a_permutation); }); }),
            "qiv: reorder_children needs a permutation of the children");
  // A node moved under its own descendant without detaching first is refused too.
  RNode top = make("qiv.container");
  RNode below = make("qiv.container");
  with_tree([&](TreeOps& t) { t.attach(top, below); });
  // The upper node has no parent, so the check for an existing parent lets it through; only
  // looking up the ancestors of the new parent finds the cycle.
  EXPECT_EQ(panic_of([&] { with_tree([&](TreeOps& t) { t.attach(below, top); }); }),
            "qiv: attach a node under itself or its own descendant");
  // The refused calls must leave the links as they were: the child list is intact and the upper
  // node is still loose.
  EXPECT_EQ(tree->children_of(a), (std::vector{child}));
  EXPECT_EQ(tree->parent_of(top), std::nullopt);

  // Without any window, a virtual parent has no view to insert into.
  MockTree bare(std::make_shared<Mock>());
  // Created without a view and never attached to a window, this node has no ancestor whose view
  // could take the leaf.
  RNode group = bare.create_node("qiv.layout", {}, nullptr, {}, CreateFlags{{}, false, 0});
  RNode leaf = bare.create_node("qiv.label", {}, nullptr, {}, CreateFlags{{}, true, 0});
  EXPECT_EQ(panic_of([&] { bare.attach(group, leaf); }), "qiv: native ancestor");
  // The failed attach must not leave the leaf linked to a parent that cannot show it.
  EXPECT_EQ(bare.parent_of(leaf), std::nullopt);
}

TEST_F(Tree, AllOnesNodeIdIsNeverIssued) {
  SlotMap<int> slots;
  RNode first = slots.insert(1);
  EXPECT_EQ(first.version, 1u);
  slots.erase(first);
  // The freed slot is used again with its version raised from 1 to 2, and that difference is what
  // makes the old key stale.
  RNode reused = slots.insert(3);
  EXPECT_EQ(reused.version, 2u);
  EXPECT_EQ(slots.get(first), nullptr);  // a stale key never reaches the next occupant
  slots.erase(reused);
  // The slot is free at this point, so the next insert counts on from the forced version. Reaching
  // the wrap by real reuse would take billions of inserts.
  slots.force_version(first.slot, 0xFFFFFFFEu);
  RNode again = slots.insert(2);
  EXPECT_EQ(again.version, 1u);  // skipped 0xFFFFFFFF and 0
  EXPECT_EQ(SlotMap<int>::next_version(0xFFFFFFFEu), 1u);
  EXPECT_EQ(SlotMap<int>::next_version(5), 6u);
  EXPECT_FALSE(to_node_id(again).is_none());
}

TEST_F(Tree, NoTreeAndReentryAreFatal) {
  // The inner call is made while the outer one still holds the tree, which is fatal rather than a
  // wait or a nested borrow.
  EXPECT_EQ(panic_of([] { with_tree([](TreeOps& t) { with_tree([](TreeOps&) {}); (void)t; }); }),
            "qiv: the tree is already borrowed (re-entrant tree access from inside a tree operation)");
  // Under the same conflict the try form returns an empty result, so callers that may run inside
  // an operation can test for it.
  EXPECT_TRUE(with_tree([](TreeOps&) { return !try_with_tree([](TreeOps&) { return 1; }).has_value(); }));
  // The panic above left from inside a borrow, so this also checks that the borrow is given back
  // on that path.
  EXPECT_FALSE(tree_borrowed());
  prepare_remount();
  EXPECT_FALSE(has_tree());
  EXPECT_EQ(panic_of([] { with_tree([](TreeOps&) {}); }), "qiv: no tree installed on this thread");
  // With no tree installed the try form is empty as well, so an empty result does not tell a
  // missing tree from a busy one.
  EXPECT_FALSE(try_with_tree([](TreeOps&) {}));
}

TEST_F(Tree, EventRaisedDuringAPatchIsDispatchedAfterTheTreeOperation) {
  RNode field = add(root, "qiv.text_field");
  std::vector<std::string> order;
  on(field, [&](const qiv_spec::Event& e) {
    if (e.is<ev::TextChanged>()) order.push_back(tree_borrowed() ? "dispatched while borrowed" : "dispatched");
  });
  // The mock raises the event from within the patch, while the tree is borrowed. Dispatching it on
  // the spot would let handlers call with_tree again, which is fatal, so it has to wait in the
  // queue.
  mock->on_update = [&](MockView& v, const qiv_spec::Props&) { mock->emit(v.node, ev::TextChanged{"x"}); };
  with_tree([&](TreeOps& t) {
    t.patch(field, qiv_spec::Props::of(TextProps{"x"}), false);
    order.push_back("patched");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"patched", "dispatched"}));
}

TEST_F(Tree, DisabledSubtreeDropsActivationButDeliversHoverLeave) {
  RNode box = add(root, "qiv.container");
  RNode button = add(box, "qiv.button");
  std::vector<std::uint8_t> seen;
  on(button, [&](const qiv_spec::Event& e) { seen.push_back(e.tag()); });
  // The press must be down before the subtree is disabled, or there would be nothing to release.
  mock->emit(to_node_id(button), ev::Press{{1, 1}, true});
  // Disabling releases the press in flight, once.
  with_tree([&](TreeOps& t) { t.set_subtree_enabled(box, false); });
  EXPECT_FALSE(view(box).enabled);
  with_tree([&](TreeOps& t) { t.set_subtree_enabled(box, false); });
  EXPECT_EQ(mock->count("set_subtree_enabled"), 1u);  // twice tells once
  RNode other = add(root, "qiv.container");
  with_tree([&](TreeOps& t) { t.set_subtree_enabled(other, true); });  // never disabled
  EXPECT_EQ(mock->count("set_subtree_enabled"), 1u);
  using qiv_spec::GesturePhase;
  mock->emit(to_node_id(button), ev::Activate{});
  mock->emit(to_node_id(button), ev::Hover{{1, 1}, GesturePhase::Began});
  mock->emit(to_node_id(button), ev::Press{{1, 1}, true});
  mock->emit(to_node_id(button), ev::Press{{1, 1}, false});  // already released: dropped
  mock->emit(to_node_id(button), ev::Hover{{1, 1}, GesturePhase::Ended});
  // The first Press is the real one and the second is the release made by disabling. Of the five
  // events sent afterwards only the ended hover arrives, so a control can still leave its hover
  // state while disabled.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{qiv_spec::event_tag<ev::Press>, qiv_spec::event_tag<ev::Press>,
                                             qiv_spec::event_tag<ev::Hover>}));

  // A child attached into the disabled subtree is disabled as it arrives.
  RNode late = add(box, "qiv.toggle");
  EXPECT_FALSE(view(late).enabled);
  with_tree([&](TreeOps& t) { t.set_subtree_enabled(box, true); });
  seen.clear();
  mock->emit(to_node_id(button), ev::Activate{});
  // Exactly one Activate arrives: what was dropped while the subtree was disabled is not replayed
  // on enabling.
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{qiv_spec::event_tag<ev::Activate>}));
}

// An enable patch record for the test: the control's own enabled flag.
struct Enabled {
  bool on = true;
  bool operator==(const Enabled&) const = default;
};

TEST_F(Tree, ChangingASubtreesEnablementReappliesTheEnablePatchesBelowIt) {
  // The first callback builds the patch that carries a given enabled flag, and the second
  // recognises such a patch, so the tree can tell a control's own flag from other patches.
  set_enable_patches([](std::string_view, bool on) { return std::optional(qiv_spec::Props::of(Enabled{on})); },
                     [](const qiv_spec::Props& p) { return p.is<Enabled>(); });
  RNode outer = add(root, "qiv.layout", false);
  RNode box = add(outer, "qiv.container");
  RNode toggle = add(box, "qiv.toggle");
  RNode off = add(box, "qiv.toggle");
  with_tree([&](TreeOps& t) {
    // The two controls start with different flags of their own, so restoring them later cannot be
    // done by simply enabling everything.
    t.patch(toggle, qiv_spec::Props::of(Enabled{true}), false);
    t.patch(off, qiv_spec::Props::of(Enabled{false}), false);
  });
  // The most recent patch on the view is the one in force, whether it came from a direct patch or
  // from a change of enablement above.
  auto last = [&](RNode n) { return *view(n).patches.back().get<Enabled>(); };
  auto enable = [&](RNode n, bool on) { with_tree([&](TreeOps& t) { t.set_subtree_enabled(n, on); }); };

  enable(box, false);
  EXPECT_EQ(last(toggle), Enabled{false});
  EXPECT_EQ(last(off), Enabled{false});
  // This ancestor has no view, so its state can show only in the views below it.
  enable(outer, false);
  enable(box, true);  // still inside a disabled subtree
  EXPECT_EQ(last(toggle), Enabled{false});
  EXPECT_FALSE(view(box).enabled);
  std::size_t patches = view(toggle).patches.size();
  // Both ancestors are now enabled, and only then do the controls get their own flags back: true
  // for one, still false for the other.
  enable(outer, true);
  EXPECT_EQ(last(toggle), Enabled{true});  // back to its own flag
  EXPECT_EQ(last(off), Enabled{false});
  EXPECT_TRUE(view(box).enabled);
  enable(outer, true);  // unchanged: nothing applied again
  // The count was taken before the ancestor was enabled, so the single extra patch belongs to that
  // change and the repeated call added none.
  EXPECT_EQ(view(toggle).patches.size(), patches + 1);
  // The callbacks are not part of the tree, so they are cleared to keep later tests from getting
  // these patches.
  set_enable_patches(nullptr, nullptr);
}

TEST_F(Tree, TwoHandlersWritingSignalsCauseOneFlush) {
  RNode button = add(root, "qiv.button");
  qiv_reactive::Signal<int> a(0);
  qiv_reactive::Signal<int> b(0);
  int runs = 0;
  qiv_reactive::Effect effect([&] {
    a.get();
    b.get();
    ++runs;
  });
  // An effect runs once when it is created, which is also how it comes to depend on both signals.
  EXPECT_EQ(runs, 1);
  on(button, [&](const qiv_spec::Event&) { a.set(1); });
  on(button, [&](const qiv_spec::Event&) { b.set(2); });
  mock->emit(to_node_id(button), ev::Activate{});
  // Both handlers ran for one event, yet the effect reran once, from 1 to 2 and not to 3, because
  // the writes are flushed together after the handlers.
  EXPECT_EQ(runs, 2);
}

TEST_F(Tree, HandlersOfWrappersSeeKeyAndFocusEvents) {
  RNode outer = add(root, "qiv.layout", false);  // a view-less wrapper, no element link needed
  RNode inner = add(outer, "qiv.text_field");
  std::vector<std::string> seen;
  on(inner, [&](const qiv_spec::Event& e) { seen.push_back("inner " + std::string(e.name())); });
  on(outer, [&](const qiv_spec::Event& e) { seen.push_back("outer " + std::string(e.name())); });
  mock->emit(to_node_id(inner), ev::FocusChanged{true});
  mock->emit(to_node_id(inner), ev::Activate{});
  // The focus change reaches the inner node and then its wrapper, while the activation stops at
  // the inner node: two entries plus one.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].substr(0, 6), "inner ");
  EXPECT_EQ(seen[1].substr(0, 6), "outer ");
  EXPECT_EQ(seen[2].substr(0, 6), "inner ");
  // Focus is also recorded on the node's probe, apart from what the handlers do with the event.
  EXPECT_TRUE(tree->node_probe(inner)->focused);
}

TEST_F(Tree, GestureEventsGoToTheNodeThatEnabledTheGesture) {
  RNode card = add(root, "qiv.container");
  RNode label = add(card);
  with_tree([&](TreeOps& t) { t.enable_gesture(card, qiv_spec::GestureKind::Tap); });
  int card_taps = 0;
  on(card, [&](const qiv_spec::Event& e) { card_taps += e.is<ev::Tap>(); });
  // The label never enabled a tap, so the event goes up to the nearest node that did.
  mock->emit(to_node_id(label), ev::Tap{{2, 2}});
  EXPECT_EQ(card_taps, 1);
  EXPECT_EQ(view(card).gestures, (std::vector{qiv_spec::GestureKind::Tap}));
}

TEST_F(Tree, RemovedViewsAreReleasedAfterTheNextLayoutPass) {
  RNode box = add(root, "qiv.container");
  RNode label = add(box);
  on(label, [](const qiv_spec::Event&) {});
  mock->clear_log();
  with_tree([&](TreeOps& t) { t.remove_subtree(box); });
  // One remove is enough for the whole subtree, since the label's view leaves along with the view
  // that contains it.
  EXPECT_EQ(mock->op_names(), (std::vector<std::string>{"remove"}));
  EXPECT_FALSE(tree->node_exists(label));
  EXPECT_TRUE(tree->handlers_for(label).empty());
  // Nodes and handlers are gone at once, but both views, the container's and the label's, wait for
  // the layout pass before they are released.
  EXPECT_EQ(tree->released_pending(), 2u);
  with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  EXPECT_EQ(mock->count("release"), 2u);
  EXPECT_EQ(tree->released_pending(), 0u);
}

TEST_F(Tree, WindowRootsPlaceTheirContentAtTheTurnEnd) {
  // The fixture's root comes from open_window_root (480 x 640); a second one is adopted content.
  RNode adopted = tree->create_root(mock->realize(qiv_spec::NodeId(900), "qiv.container", {}, {}), 300, 200);
  RNode first = add(root, "qiv.container");
  RNode second = add(adopted, "qiv.container");
  // A single pass places the content of both roots, each at the size of its own window.
  with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  const qiv_geometry::Rect window{{0, 0}, {480, 640}};
  EXPECT_EQ(tree->node_frame(first), window);
  // The tree's computed frame and the frame given to the native view are checked apart, since the
  // second is set only if the result is passed on.
  EXPECT_EQ(view(first).frame, window);
  EXPECT_EQ(tree->node_frame(second), (qiv_geometry::Rect{{0, 0}, {300, 200}}));
  EXPECT_EQ(view(second).frame, (qiv_geometry::Rect{{0, 0}, {300, 200}}));
}

TEST_F(Tree, ViewsWaitingForReleaseAreReleasedAtTeardown) {
  // The unary plus turns each lambda into a plain function pointer; without it the two would have
  // different types and could not share one list.
  for (auto teardown : {+[] { uninstall_tree(); }, +[] { prepare_remount(); }}) {
    RNode gone = add(root);
    with_tree([&](TreeOps& t) { t.remove_subtree(gone); });
    // The view has left the tree but is still waiting for a layout pass that never comes, so
    // teardown has to release it.
    std::size_t before = mock->released_views();
    teardown();
    EXPECT_EQ(mock->released_views(), before + 1);
    // Teardown took the tree away, so the fixture is set up again to give the next round one.
    SetUp();
  }
}

TEST_F(Tree, IdsFamiliesAndLookupPreferTheFocusedWindow) {
  RNode second = with_tree([](TreeOps& t) { return t.open_window_root(qiv_spec::WindowOptions{}, true); });
  RNode a = add(root);
  RNode b = add(second);
  with_tree([&](TreeOps& t) {
    // The same id in two windows is allowed, and the lookup has to choose between them.
    t.set_id(a, "trip:save");
    t.set_id(b, "trip:save");
    t.set_id_alias(b, "settings::row:1");
  });
  // A family is the id without its last part: trip:save gives trip, and settings::row:1 gives
  // settings::row. Aliases count too, repeats are merged, and the result is sorted.
  EXPECT_EQ(tree->mounted_id_families(), (std::vector<std::string>{"settings::row", "trip"}));
  // No focused window is known yet, so the first match wins.
  EXPECT_EQ(tree->find_by_id("trip:save"), a);
  tree_hooks().focused_window = [&] { return std::optional<RNode>(second); };
  EXPECT_EQ(tree->find_by_id("trip:save"), b);
  EXPECT_EQ(tree->find_by_id("settings::row:1"), b);
  EXPECT_EQ(view(a).a11y.identifier, "trip:save");
  // A list cell (no parent) is found through the list that hosts it.
  RNode other_cell = add(root);  // earlier in storage order, but in the other window
  with_tree([&](TreeOps& t) { t.set_id(other_cell, "row:1"); });
  RNode cell = make("qiv.list_cell");
  with_tree([&](TreeOps& t) { t.set_id(cell, "row:1"); });
  // The cell has no parent to lead to a window, so the hook names a node in the second window as
  // its host.
  tree_hooks().cell_host = [&](RNode) { return std::optional<RNode>(b); };
  EXPECT_EQ(tree->find_by_id("row:1"), cell);  // in the focused window, through its host
  // These hooks capture locals by reference and must not outlive the test.
  tree_hooks().cell_host = nullptr;
  tree_hooks().focused_window = nullptr;
  with_tree([&](TreeOps& t) { t.remove_subtree(b); });
  // Removing the node took its alias family with it; trip stays because the first window still has
  // that id.
  EXPECT_EQ(tree->mounted_id_families(), (std::vector<std::string>{"row", "trip"}));
}

TEST_F(Tree, PostedWorkWaitsWhileTheTreeIsBorrowed) {
  std::vector<std::string> order;
  with_tree([&](TreeOps&) {
    // The tree is borrowed here, so the task is kept until the borrow ends; the later call finds
    // the tree free and runs at once.
    run_posted_or_defer([&] { order.push_back("task"); });
    order.push_back("operation");
  });
  run_posted_or_defer([&] { order.push_back("free"); });
  EXPECT_EQ(order, (std::vector<std::string>{"operation", "task", "free"}));
}

TEST_F(Tree, MenuActionWithoutHandlerIsReported) {
  auto& logs = qiv_process::testing::capture_log();
  // A menu action belongs to no node, so it is sent with the none id and goes to the menu hook
  // instead of node handlers.
  mock->emit(qiv_spec::NodeId::none(), ev::Action{42});
  auto lines = logs.lines_with("qiv_core::menu");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("menu action 42 has no handler \u2014 the build that registered it"), std::string::npos);
  std::uint64_t ran = 0;
  // Returning true marks the action as handled, so the count of log lines below stays at one.
  pump_hooks().menu_action = [&](std::uint64_t id) { ran = id; return true; };
  mock->emit(qiv_spec::NodeId::none(), ev::Action{7});
  EXPECT_EQ(ran, 7u);
  EXPECT_EQ(logs.lines_with("qiv_core::menu").size(), 1u);
  // The hook writes to a local by reference, so it is cleared before that local goes away.
  pump_hooks() = {};
}

TEST_F(Tree, ObserverAndTranslatorShapeWhatIsQueued) {
  RNode a = add(root, "qiv.button");
  RNode b = add(root, "qiv.button");
  std::vector<std::string> seen;
  on(a, [&](const qiv_spec::Event& e) { seen.push_back("a " + std::string(e.name())); });
  on(b, [&](const qiv_spec::Event& e) { seen.push_back("b " + std::string(e.name())); });
  std::vector<std::uint8_t> observed;
  set_event_observer(std::make_shared<EventObserver>([&](qiv_spec::NodeId n, const qiv_spec::Event& e) {
    observed.push_back(e.tag());
    // The returned pairs are what gets queued in place of the original event: here the event
    // itself plus a copy for the other button.
    return std::vector<EventPair>{{n, e}, {to_node_id(b), e}};
  }));
  mock->emit(to_node_id(a), ev::Activate{});
  EXPECT_EQ(seen, (std::vector<std::string>{"a Activate", "b Activate"}));
  set_event_observer(nullptr);

  seen.clear();
  // The translator gives back one pair, possibly for another node, or nullopt to drop the event
  // before it is queued.
  set_native_event_translator([&](qiv_spec::NodeId, const qiv_spec::Event& e) -> std::optional<EventPair> {
    if (e.is<ev::Submit>()) return std::nullopt;  // swallowed by the cell
    return EventPair{to_node_id(b), e};
  });
  enqueue_native_event(to_node_id(a), ev::Submit{});
  enqueue_native_event(to_node_id(a), ev::Activate{});
  // The Submit was dropped and the Activate went to the other button only, so the first one sees
  // neither.
  EXPECT_EQ(seen, (std::vector<std::string>{"b Activate"}));
  set_native_event_translator(nullptr);
}

TEST_F(Tree, PatchUpdatesProbeAndMarksLayoutOnlyWhenSizeChanges) {
  // The reader copies the text from this kind of patch into the probe, which is how the text can
  // be read back without asking the view.
  register_probe_reader<TextProps>([](const TextProps& p, NodeProbe& probe) { probe.text = p.text; });
  RNode label = add(root);
  with_tree([&](TreeOps& t) { t.layout_if_needed(); });
  EXPECT_FALSE(tree->layout_pending());
  // The last argument says whether the patch can change the node's size. With false the text still
  // reaches probe and view, but no layout is scheduled.
  with_tree([&](TreeOps& t) { t.patch(label, qiv_spec::Props::of(TextProps{"hello"}), false); });
  EXPECT_EQ(tree->node_probe(label)->text, "hello");
  EXPECT_EQ(view(label).text, "hello");
  EXPECT_FALSE(tree->layout_pending());
  with_tree([&](TreeOps& t) { t.patch(label, qiv_spec::Props::of(TextProps{"longer"}), true); });
  EXPECT_TRUE(tree->layout_pending());
}

}  // namespace
}  // namespace qiv_core

