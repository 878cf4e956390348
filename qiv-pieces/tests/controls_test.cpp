#include <gtest/gtest.h>

#include "qiv_pieces/controls.hpp"
#include "qiv_reactive/signal.hpp"
#include "support/piece_fixture.hpp"

namespace qiv_pieces {
namespace {

using namespace testing_support;
namespace props = qiv_spec::props;

class Controls : public PieceFixture {};

TEST_F(Controls, ATextFieldWritesTypedTextAndShowsSignalWritesOnce) {
  auto name = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string("Ada")); });
  std::vector<std::string> submitted;
  RNode field = build(text_field(name).placeholder("Name").on_submit([&](const std::string& s) { submitted.push_back(s); }));
  auto* initial = view(field)->props.get<props::TextFieldPatch>();
  ASSERT_NE(initial, nullptr);
  EXPECT_EQ(initial->placeholder, "Name");
  EXPECT_EQ(initial->secure, false);
  mock->emit(qiv_core::to_node_id(field), qiv_spec::ev::TextChanged{"Bea"});
  EXPECT_EQ(name.get_untracked(), "Bea");
  mock->emit(qiv_core::to_node_id(field), qiv_spec::ev::Submit{});
  EXPECT_EQ(submitted, std::vector<std::string>{"Bea"});
  name.set("Cy");
  qiv_reactive::flush_sync();
  EXPECT_EQ(view(field)->text, "Cy");
  EXPECT_EQ(patches_of<props::TextFieldPatch>(field), 1u);  // typed text is not echoed back
}

TEST_F(Controls, SecureEntryIsChosenAtRealize) {
  auto pw = scope.enter([] { return qiv_reactive::Signal<std::string>(std::string()); });
  RNode field = build(secure_field(pw));
  EXPECT_EQ(view(field)->props.get<props::TextFieldPatch>()->secure, true);
}

TEST_F(Controls, ToggleButtonAndProgress) {
  auto on = scope.enter([] { return qiv_reactive::Signal<bool>(false); });
  RNode t = build(toggle(on, "Round trip"));
  mock->emit(qiv_core::to_node_id(t), qiv_spec::ev::Toggled{true});
  EXPECT_TRUE(on.get_untracked());

  int clicks = 0;
  RNode b = build(button("Go").action([&] { ++clicks; }).enabled(false));
  mock->emit(qiv_core::to_node_id(b), qiv_spec::ev::Activate{});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(view(b)->props.get<props::ButtonPatch>()->enabled, false);

  RNode p = build(progress(1.7));
  EXPECT_EQ(view(p)->props.get<props::ProgressPatch>()->value, 1.0);
  RNode spinner = build(progress_indeterminate());
  EXPECT_EQ(view(spinner)->props.get<props::ProgressPatch>()->indeterminate, true);
}

}  // namespace
}  // namespace qiv_pieces
