#pragma once
// A tree fixture with a reactive scope for building pieces, and a small label piece.

#include "qiv_core/build/any_piece.hpp"
#include "qiv_core/build/build_cx.hpp"
#include "qiv_core/build/prop.hpp"
#include "qiv_reactive/scope.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core::testing_support {

using qiv_reactive::Scope;

// A label showing a text; a test piece.
struct Label {
  Prop<std::string> text;
  RNode build(BuildCx& cx) && {
    std::string shown = text.initial();
    RNode node = cx.leaf("qiv.label", qiv_spec::Props::of(TextProps{shown}));
    text.bind(node, shown, [](const std::string& t) { return qiv_spec::Props::of(TextProps{t}); }, true);
    return node;
  }
};

class BuildFixture : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    scope = Scope::child();
  }
  void TearDown() override {
    scope.dispose();
    TreeFixture::TearDown();
  }
  template <class P>
  RNode build(P&& piece, std::optional<RNode> parent = std::nullopt) {
    return scope.enter([&] {
      BuildCx cx(parent.value_or(root));
      return cx.build(std::forward<P>(piece));
    });
  }
  std::vector<std::string> texts(RNode parent) {
    std::vector<std::string> out;
    for (auto& v : view(parent).children) out.push_back(v->text.value_or(""));
    return out;
  }
  Scope scope = Scope::root();  // replaced in SetUp
};

}  // namespace qiv_core::testing_support
