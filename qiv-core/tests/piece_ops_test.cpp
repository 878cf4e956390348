/*
 * Registers an operation for one node kind and checks that a call reaches it only with a live node
 * of that kind and the registered name.
 */
#include <gtest/gtest.h>

#include "qiv_core/tree/piece_ops.hpp"
#include "support/tree_fixture.hpp"

namespace qiv_core {
namespace {

using namespace testing_support;

class PieceOps : public TreeFixture {};

TEST_F(PieceOps, RunOnlyForTheRegisteredKind) {
  RNode web = add(root, "qiv.piece.web");
  RNode label = add(root);
  register_piece_operation("qiv.piece.web", "eval", [](RNode, std::string_view arg, PieceOpCompletion done) {
    done(std::string("ran ") + std::string(arg));
  });
  std::optional<std::expected<std::string, std::string>> answer;
  EXPECT_TRUE(piece_operation(web, "eval", "1+1", [&](auto r) { answer = std::move(r); }));
  EXPECT_EQ(answer->value(), "ran 1+1");
  // One flag serves the three refused calls below, the one on a removed node included: each
  // returns false and must leave its completion uncalled.
  bool called = false;
  EXPECT_FALSE(piece_operation(label, "eval", "", [&](auto) { called = true; }));
  EXPECT_FALSE(piece_operation(web, "other", "", [&](auto) { called = true; }));
  with_tree([&](TreeOps& t) { t.remove_subtree(web); });
  EXPECT_FALSE(piece_operation(web, "eval", "", [&](auto) { called = true; }));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace qiv_core
