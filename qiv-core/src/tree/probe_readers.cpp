#include "qiv_core/tree/probe_readers.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "qiv_spec/patches.hpp"

namespace qiv_core {
namespace {

namespace sp = qiv_spec::props;

// The built-in controls' enable patches: a patch that carries only the control's enabled flag.
template <class P>
std::optional<qiv_spec::Props> flag(bool on) {
  P p;
  p.enabled = on;
  return qiv_spec::Props::of(p);
}

std::optional<qiv_spec::Props> builtin_enable(std::string_view kind, bool on) {
  if (kind == "qiv.button") return flag<sp::ButtonPatch>(on);
  if (kind == "qiv.toggle") return flag<sp::TogglePatch>(on);
  if (kind == "qiv.slider") return flag<sp::SliderPatch>(on);
  if (kind == "qiv.text_field") return flag<sp::TextFieldPatch>(on);
  return std::nullopt;
}

template <class P>
bool only_enabled(const qiv_spec::Props& props) {
  const P* p = props.get<P>();
  if (!p || !p->enabled) return false;
  P rest = *p;
  rest.enabled.reset();
  return rest == P{};
}

bool builtin_is_enable(const qiv_spec::Props& props) {
  return only_enabled<sp::ButtonPatch>(props) || only_enabled<sp::TogglePatch>(props) ||
         only_enabled<sp::SliderPatch>(props) || only_enabled<sp::TextFieldPatch>(props);
}

struct Registry {
  std::shared_mutex lock;
  std::unordered_map<std::type_index, ProbeReader> readers;
  EnablePatchFn make_enable = builtin_enable;
  IsEnablePatchFn is_enable = builtin_is_enable;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void register_probe_reader(std::type_index props_type, ProbeReader reader) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  r.readers[props_type] = std::move(reader);
}

void apply_probe(const qiv_spec::Props& props, NodeProbe& probe) {
  if (props.empty()) return;
  auto& r = registry();
  ProbeReader reader;
  {
    std::shared_lock guard(r.lock);
    auto it = r.readers.find(props.type());
    if (it == r.readers.end()) return;
    reader = it->second;
  }
  reader(props, probe);
}

void set_enable_patches(EnablePatchFn make, IsEnablePatchFn test) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  // Null restores the built-in controls' patches.
  r.make_enable = make ? std::move(make) : EnablePatchFn(builtin_enable);
  r.is_enable = test ? std::move(test) : IsEnablePatchFn(builtin_is_enable);
}

std::optional<qiv_spec::Props> enabled_patch(std::string_view kind, bool enabled) {
  auto& r = registry();
  EnablePatchFn make;
  {
    std::shared_lock guard(r.lock);
    make = r.make_enable;
  }
  return make ? make(kind, enabled) : std::nullopt;
}

bool is_enable_patch(const qiv_spec::Props& props) {
  auto& r = registry();
  IsEnablePatchFn test;
  {
    std::shared_lock guard(r.lock);
    test = r.is_enable;
  }
  return test && test(props);
}

}  // namespace qiv_core
