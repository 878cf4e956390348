/*
 * Flushes pending reactive work first, then settles layout, so layout sees what the flush changed.
 */
#include "qiv_core/motion/anim.hpp"

#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tree_ops.hpp"
#include "qiv_reactive/runtime.hpp"

namespace qiv_core::anim::detail {

void settle_with_current() {
  qiv_reactive::flush_now();
  try_with_tree([](TreeOps& t) { t.layout_if_needed(); });
}

}  // namespace qiv_core::anim::detail
