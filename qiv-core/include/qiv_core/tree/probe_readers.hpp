#pragma once
// How props of a concrete patch type update a node's probe state and what "enable" means for
// a kind. The tree looks readers up by the props' type, at create_node and at every patch.
// The built-in records (qiv_spec/patches.hpp) are known from the start; a record defined
// elsewhere registers its derivation in one line, as a table of fields, beside its piece:
//
//   const qiv_core::ProbeFields<StepperPatch> kStepperProbe{
//       probe::value(&StepperPatch::value), probe::enabled(&StepperPatch::enabled)};
//
// (a static in the .cpp that builds the piece, so it is registered whenever the piece is linked).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "qiv_core/tree/node_probe.hpp"
#include "qiv_spec/event.hpp"
#include "qiv_spec/props.hpp"

namespace qiv_core {

using ProbeReader = std::function<void(const qiv_spec::Props& props, NodeProbe& probe)>;

// Process wide; a later registration for a type replaces the earlier.
void register_probe_reader(std::type_index props_type, ProbeReader reader);
template <class Patch, class F>
void register_probe_reader(F f) {
  register_probe_reader(std::type_index(typeid(Patch)),
                        [f = std::move(f)](const qiv_spec::Props& props, NodeProbe& probe) {
                          if (const Patch* patch = props.get<Patch>()) f(*patch, probe);
                        });
}
void apply_probe(const qiv_spec::Props& props, NodeProbe& probe);
// What a native view reports it now shows (typed text, a toggled state, a moved value, a
// selected index): the pieces need not echo it back as a patch for the probe to follow.
// True when the event carried such a state.
bool apply_probe_event(const qiv_spec::Event& event, NodeProbe& probe);

// Field maps: each takes a patch member and moves a present value into one probe slot. An
// absent member leaves the slot as it is (patches carry only what changes).
namespace probe {

// The text slot; a record may map several members (a toggle's title), the last present wins.
template <class P, class T>
auto text(std::optional<T> P::*member) {
  return [member](const P& p, NodeProbe& probe) {
    if (p.*member) probe.text = std::string(*(p.*member));
  };
}
template <class P, class T>
auto value(std::optional<T> P::*member) {
  return [member](const P& p, NodeProbe& probe) {
    if (p.*member) probe.value = static_cast<double>(*(p.*member));
  };
}
// Any other slot of the probe: `probe::into(&P::placeholder, &NodeProbe::placeholder)`.
template <class P, class T, class U>
auto into(std::optional<T> P::*member, U NodeProbe::*slot) {
  return [member, slot](const P& p, NodeProbe& probe) {
    if (p.*member) probe.*slot = *(p.*member);
  };
}
template <class P>
auto on(std::optional<bool> P::*member) {
  return [member](const P& p, NodeProbe& probe) {
    if (p.*member) probe.on = *(p.*member);
  };
}
template <class P>
auto enabled(std::optional<bool> P::*member) {
  return [member](const P& p, NodeProbe& probe) {
    if (p.*member) probe.enabled = *(p.*member);
  };
}
template <class P>
auto selected(std::optional<bool> P::*member) {
  return [member](const P& p, NodeProbe& probe) {
    if (p.*member) probe.selected = *(p.*member);
  };
}

// The shown option's text follows both the option list and the index, whichever changes.
inline void show_option(NodeProbe& probe) {
  if (probe.selected_index && *probe.selected_index < probe.options.size())
    probe.text = probe.options[*probe.selected_index];
}
template <class P, class T>
auto options(std::optional<std::vector<T>> P::*member) {
  return [member](const P& p, NodeProbe& probe) {
    if (!(p.*member)) return;
    probe.options.assign((p.*member)->begin(), (p.*member)->end());
    show_option(probe);
  };
}
template <class P, class T>
auto selected_index(std::optional<T> P::*member) {
  return [member](const P& p, NodeProbe& probe) {
    if (!(p.*member)) return;
    if constexpr (std::is_signed_v<T>) {
      if (*(p.*member) < 0) {
        probe.selected_index.reset();
        return;
      }
    }
    probe.selected_index = static_cast<std::size_t>(*(p.*member));
    show_option(probe);
  };
}

}  // namespace probe

// A record's reader from its fields, applied in order (any callable taking
// (const Patch&, NodeProbe&) may stand among them for what a plain map cannot say).
template <class Patch, class... F>
ProbeReader probe_reader_of(F... fields) {
  return [... fields = std::move(fields)](const qiv_spec::Props& props, NodeProbe& probe) {
    if (const Patch* p = props.get<Patch>()) (fields(*p, probe), ...);
  };
}
template <class Patch>
struct ProbeFields {
  template <class... F>
  explicit ProbeFields(F... fields) {
    register_probe_reader(std::type_index(typeid(Patch)), probe_reader_of<Patch>(std::move(fields)...));
  }
};

// Enable patches: the patch that enables or disables a node of a kind, and whether a patch is
// such a patch (so that a disabled subtree keeps its controls disabled). The built-in button,
// toggle, slider, text field, text area, picker and the input extension kinds are known from
// the start; null functions restore them.
using EnablePatchFn = std::function<std::optional<qiv_spec::Props>(std::string_view kind, bool enabled)>;
using IsEnablePatchFn = std::function<bool(const qiv_spec::Props& props)>;
void set_enable_patches(EnablePatchFn make, IsEnablePatchFn test);
std::optional<qiv_spec::Props> enabled_patch(std::string_view kind, bool enabled);
bool is_enable_patch(const qiv_spec::Props& props);

}  // namespace qiv_core
