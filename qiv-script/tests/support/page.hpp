#pragma once
// A mock-backed window holding a small page of pieces with ids, driven through the executor.

#include <gtest/gtest.h>

#include <memory>

#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/layout/stack_layout.hpp"
#include "qiv_core/layout/wrapper_layouts.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_pieces/qiv_pieces.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_script/executor.hpp"
#include "qiv_script/server.hpp"
#include "qiv_script_protocol/json.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_toolkit_mock/tree.hpp"

namespace qiv_script::testing {

using qiv_core::RNode;
using qiv_reactive::Signal;
using qiv_script_protocol::Reply;
using qiv_script_protocol::Step;
using qiv_toolkit_mock::Mock;

// The page every executor test drives: a counter button, a disabled button, fields, a toggle
// and a slider, each with an id.
struct PageState {
  Signal<int> taps{0};
  Signal<std::string> name{std::string("Ada")};
  Signal<std::string> secret{std::string("hunter2")};
  Signal<bool> round_trip{false};
  Signal<double> nights{7.0};
};

qiv_core::AnyPiece page(const PageState& s);
// Builds the page into the root (inside the scope) and lays the root out at that size.
void build_page(qiv_core::RNode root, qiv_reactive::Scope& scope, const PageState& s, double width, double height);
// Points the process's posters at the mock, so posted and delayed work reaches it.
void post_to(const std::shared_ptr<Mock>& mock);

class PageFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs one step on this (the main) thread.
  Reply run(Step step) { return qiv_script::step(step); }
  // The step's reply as the wire has it.
  std::string wire(Step step) { return qiv_script_protocol::encode_reply(run(std::move(step))); }
  qiv_toolkit_mock::MockView* view_of(std::string_view id);

  std::shared_ptr<Mock> mock;
  RNode root;
  qiv_reactive::Scope scope = qiv_reactive::Scope::root();
  std::unique_ptr<PageState> state;
};

}  // namespace qiv_script::testing
