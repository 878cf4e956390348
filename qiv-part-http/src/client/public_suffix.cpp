#include "public_suffix.hpp"

#include <libpsl.h>

namespace qiv_part_http::public_suffix {

namespace {
// The newest of the system file and the built-in list; never freed (process lifetime).
const psl_ctx_t* list() {
  static const psl_ctx_t* ctx = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return ctx;
}
}  // namespace

bool cookie_domain_acceptable(const std::string& host, const std::string& domain) {
  const psl_ctx_t* psl = list();
  return psl && psl_is_cookie_domain_acceptable(psl, host.c_str(), domain.c_str()) == 1;
}

bool is_public_suffix(const std::string& domain) {
  const psl_ctx_t* psl = list();
  // Without a list every single label counts as a suffix (the implicit "*" rule).
  if (!psl) return domain.find('.') == std::string::npos;
  return psl_is_public_suffix(psl, domain.c_str()) == 1;
}

}  // namespace qiv_part_http::public_suffix
