// The one instantiation of the node tree for the mock backend.
#include "qiv_core/tree/tree_impl.hpp"
#include "qiv_toolkit_mock/tree.hpp"

template class qiv_core::Tree<qiv_toolkit_mock::Mock>;
