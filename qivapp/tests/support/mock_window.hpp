#pragma once
// A mock-backed window of Qiv Travel's size, with the planner's catalogs installed and the mock
// measuring the texts the pieces send, for the tests that build the whole planner.

#include <gtest/gtest.h>

#include <memory>

#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"
#include "qivapp/res/str.hpp"

namespace qivapp::testing {

class MockWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    qiv_localization::install(qivapp::res::catalog_source(), "en");
    mock = std::make_shared<qiv_toolkit_mock::Mock>();
    mock->set_text_reader([](const qiv_spec::Props& p) -> std::optional<std::string> {
      if (auto* l = p.get<qiv_spec::props::LabelPatch>()) return l->text;
      if (auto* b = p.get<qiv_spec::props::ButtonPatch>()) return b->title;
      if (auto* f = p.get<qiv_spec::props::TextFieldPatch>()) return f->text;
      return std::nullopt;
    });
    auto owned = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
    root = owned->open_window_root(qiv_spec::WindowOptions{}, false);
    owned->set_layout(root, std::make_shared<qiv_core::layout::FillThrough>());
    qiv_core::install_tree(std::move(owned));
    mock->set_event_sink([](qiv_spec::NodeId n, qiv_spec::Event e) { qiv_core::enqueue_event(n, std::move(e)); });
  }
  void TearDown() override {
    scope.dispose();
    qiv_core::prepare_remount();
  }
  // Lays the window out at the planner's own size.
  void layout() {
    qiv_core::with_tree([&](qiv_core::TreeOps& t) {
      t.set_root_size(root, 1040, 860);
      t.layout_if_needed();
    });
  }

  std::shared_ptr<qiv_toolkit_mock::Mock> mock;
  qiv_core::RNode root;
  qiv_reactive::Scope scope = qiv_reactive::Scope::child();
};

}  // namespace qivapp::testing
