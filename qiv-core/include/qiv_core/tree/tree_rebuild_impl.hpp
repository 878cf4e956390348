#pragma once
// Tree<B>: what follows a backend call that may have replaced a node's native view with one
// of another class (a text field turned secure, a label made selectable on a toolkit whose
// selectable text is another class). Included by tree_impl.hpp.

#include <string_view>

#include "qiv_core/tree/tree.hpp"
#include "qiv_core/tree/tweak_messages.hpp"
#include "qiv_process/log.hpp"

namespace qiv_core {

// The native object a handle names, for telling whether the backend swapped it.
template <class H>
const void* native_identity(const H& handle) {
  if constexpr (requires { handle.get(); })
    return static_cast<const void*>(handle.get());
  else
    return &handle;
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::after_possible_rebuild(RNode node, const void* before, std::string_view lost_tweak_warning) {
  Record* r = rec(node);
  if (!r || !r->view || native_identity(*r->view) == before) return;
  // A tweak ran against the old view; what it changed did not move to the new one.
  if (r->tweaked && !lost_tweak_warning.empty())
    qiv_process::log::warn("qiv_core::tree", "{}", lost_tweak_warning);
  if (r->tooltip) backend_->set_tooltip(*r->view, *r->tooltip);
}

template <class B>
  requires qiv_spec::Toolkit<B>
void Tree<B>::set_node_selectable(RNode node, bool selectable) {
  Handle* v = view_of(node);
  if (!v) return;
  const void* before = native_identity(*v);
  backend_->set_selectable(*v, selectable);
  after_possible_rebuild(node, before, messages::kSelectableAfterTweak);
}

}  // namespace qiv_core
