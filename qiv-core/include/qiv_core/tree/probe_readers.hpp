#pragma once
// How props of a concrete patch type update a node's probe state and what "enable" means for
// a kind. The pieces that define patch records register readers for them; the tree only
// looks them up by the props' type.

#include <functional>
#include <optional>
#include <string_view>
#include <typeindex>

#include "qiv_core/tree/node_probe.hpp"
#include "qiv_spec/props.hpp"

namespace qiv_core {

using ProbeReader = std::function<void(const qiv_spec::Props& props, NodeProbe& probe)>;

// Process wide, registered at start-up; a later registration for a type replaces the earlier.
void register_probe_reader(std::type_index props_type, ProbeReader reader);
template <class Patch, class F>
void register_probe_reader(F f) {
  register_probe_reader(std::type_index(typeid(Patch)),
                        [f = std::move(f)](const qiv_spec::Props& props, NodeProbe& probe) {
                          if (const Patch* patch = props.get<Patch>()) f(*patch, probe);
                        });
}
void apply_probe(const qiv_spec::Props& props, NodeProbe& probe);

// Enable patches: the patch that enables or disables a node of a kind, and whether a patch is
// such a patch (so that a disabled subtree keeps its controls disabled). The built-in button,
// toggle, slider and text field are known from the start; null functions restore them.
using EnablePatchFn = std::function<std::optional<qiv_spec::Props>(std::string_view kind, bool enabled)>;
using IsEnablePatchFn = std::function<bool(const qiv_spec::Props& props)>;
void set_enable_patches(EnablePatchFn make, IsEnablePatchFn test);
std::optional<qiv_spec::Props> enabled_patch(std::string_view kind, bool enabled);
bool is_enable_patch(const qiv_spec::Props& props);

}  // namespace qiv_core
