#pragma once
// The node tree over the mock backend, compiled once in this module.
//
//   auto mock = std::make_shared<qiv_toolkit_mock::Mock>();
//   auto tree = std::make_unique<qiv_toolkit_mock::MockTree>(mock);
//   RNode root = tree->create_root(mock->open_window(...), 480, 640);

#include "qiv_core/tree/tree.hpp"
#include "qiv_toolkit_mock/mock.hpp"

extern template class qiv_core::Tree<qiv_toolkit_mock::Mock>;

namespace qiv_toolkit_mock {
using MockTree = qiv_core::Tree<Mock>;
}  // namespace qiv_toolkit_mock
