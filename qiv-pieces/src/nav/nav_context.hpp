#pragma once
// What a navigation learns from the scopes it is built in: how many navigations enclose it and
// whether it is local (outside the application's route).

#include <cstddef>

#include "qiv_core/build/environment.hpp"

namespace qiv_pieces {

struct NavDepth {
  std::size_t value = 0;
};
struct LocalNavigation {
  bool local = true;
};

inline std::size_t nav_depth() {
  auto d = qiv_core::environment<NavDepth>();
  return d ? d->value : 0;
}

}  // namespace qiv_pieces
