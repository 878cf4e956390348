#pragma once
// Renderers for extension kinds, one registry per toolkit type.

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace qiv_spec {

namespace detail {
// Logs "duplicate renderer for piece kind \"...\" — later registration wins" (target qiv_spec).
void warn_duplicate_renderer(std::string_view kind);
}  // namespace detail

// The kind in debug form: quoted, with quotes, backslashes and control characters escaped.
std::string quoted_kind(std::string_view kind);

template <class Renderer>
class Registry {
 public:
  // Inserts; a kind already present is replaced and a warning is logged.
  void register_renderer(std::string kind, Renderer renderer) {
    auto [it, inserted] = renderers_.try_emplace(std::move(kind), std::move(renderer));
    if (!inserted) {
      detail::warn_duplicate_renderer(it->first);
      it->second = std::move(renderer);
    }
  }

  const Renderer* find(std::string_view kind) const {
    auto it = renderers_.find(kind);
    return it == renderers_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view kind) const { return find(kind) != nullptr; }
  std::size_t size() const { return renderers_.size(); }

 private:
  std::map<std::string, Renderer, std::less<>> renderers_;
};

}  // namespace qiv_spec
