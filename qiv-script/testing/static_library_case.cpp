// A case in a static library of its own: it is listed only because the library is linked
// whole (a plain archive would drop this object, which nothing refers to).
#include "qiv_core/conformance.hpp"

namespace {
const qiv_core::conformance::RegisterTest listed{"qiv_script::testing::static_library_case",
                                                 [] { return qiv_core::conformance::Case().headless(); }};
}  // namespace
