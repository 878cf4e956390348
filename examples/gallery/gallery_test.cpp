#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "gallery.hpp"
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
  if (native) {
    mock->register_kind("qiv.piece.pager");
    mock->register_kind("qiv.piece.disclosure");
    mock->set_native_document_tabs(true);
    for (auto cap : {qiv_spec::Cap::Pager, qiv_spec::Cap::DisclosureGroup, qiv_spec::Cap::Split})
      mock->set_support(cap, qiv_spec::Support::Native);
  } else {
    mock->set_all_support(qiv_spec::Support::Unsupported);
  }
  mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
    if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
    if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
    return std::nullopt;
  });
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
    for (RNode c : with_tree([&](TreeOps& t) { return t.children_of(n); })) walk(c);
  };
  walk(root);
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

INSTANTIATE_TEST_SUITE_P(Backends, Gallery, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "native" : "composed"; });

}  // namespace
