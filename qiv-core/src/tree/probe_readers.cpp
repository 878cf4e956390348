/*
 * Maps each registered patch type to a reader that copies the patch's fields into a NodeProbe, and
 * holds the two functions that make and recognise enable patches. apply_probe folds in changes
 * made through props and apply_probe_event folds in what a native control reports, so one probe
 * follows both. The registry is shared by all threads: lookups take the lock shared and
 * registrations take it exclusively. Readers run while the lock is held, but the enable functions
 * are copied out and called after it is released.
 */
#include "qiv_core/tree/probe_readers.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "qiv_spec/input_patches.hpp"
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
  if (kind == "qiv.text_area") return flag<sp::TextAreaPatch>(on);
  if (kind == "qiv.picker") return flag<sp::PickerPatch>(on);
  if (kind == "qiv.piece.stepper") return flag<sp::StepperPatch>(on);
  if (kind == "qiv.piece.datepicker") return flag<sp::DatePatch>(on);
  if (kind == "qiv.piece.combobox") return flag<sp::ComboPatch>(on);
  if (kind == "qiv.piece.colorpicker") return flag<sp::ColorWellPatch>(on);
  return std::nullopt;
}

// True when the patch sets the enabled flag, to either value, and nothing else. Clearing the flag
// in a copy must leave a default patch: a button patch with enabled and title still has its title,
// so it fails.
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
         only_enabled<sp::SliderPatch>(props) || only_enabled<sp::TextFieldPatch>(props) ||
         only_enabled<sp::TextAreaPatch>(props) || only_enabled<sp::PickerPatch>(props) ||
         only_enabled<sp::StepperPatch>(props) || only_enabled<sp::DatePatch>(props) ||
         only_enabled<sp::ComboPatch>(props) || only_enabled<sp::ColorWellPatch>(props);
}

template <class P, class... F>
void builtin(std::unordered_map<std::type_index, ProbeReader>& readers, F... fields) {
  // The key must be the same type that props.type() reports, because apply_probe looks the reader
  // up by it.
  readers[std::type_index(typeid(P))] = probe_reader_of<P>(std::move(fields)...);
}

// What each built-in record shows: its text, value, state and options.
std::unordered_map<std::type_index, ProbeReader> builtin_readers() {
  std::unordered_map<std::type_index, ProbeReader> r;
  // The link test measures probe.text, so this patch's text has to be in the probe by then; that
  // is why the text field is listed first.
  builtin<sp::LabelPatch>(r, probe::text(&sp::LabelPatch::text), [](const sp::LabelPatch& p, NodeProbe& probe) {
    // A link label: its whole text is one link run (text and runs arrive together).
    if (!p.runs) return;
    const std::size_t size = probe.text ? probe.text->size() : 0;
    // For a text of size 5, a single link run from 0 to 5 makes the label a link, while a run from
    // 0 to 3 does not. An empty text is never a link.
    probe.link = size > 0 && p.runs->size() == 1 && p.runs->front().link && p.runs->front().start == 0 &&
                 p.runs->front().end >= size;
  });
  builtin<sp::ButtonPatch>(r, probe::text(&sp::ButtonPatch::title), probe::enabled(&sp::ButtonPatch::enabled),
                           probe::selected(&sp::ButtonPatch::selected));
  builtin<sp::TogglePatch>(r, probe::on(&sp::TogglePatch::on), probe::text(&sp::TogglePatch::title),
                           probe::enabled(&sp::TogglePatch::enabled));
  builtin<sp::SliderPatch>(r, probe::value(&sp::SliderPatch::value), probe::enabled(&sp::SliderPatch::enabled),
                           probe::into(&sp::SliderPatch::min, &NodeProbe::min),
                           probe::into(&sp::SliderPatch::max, &NodeProbe::max));
  builtin<sp::TextFieldPatch>(r, probe::text(&sp::TextFieldPatch::text),
                              probe::enabled(&sp::TextFieldPatch::enabled),
                              probe::into(&sp::TextFieldPatch::placeholder, &NodeProbe::placeholder));
  builtin<sp::ProgressPatch>(r, probe::value(&sp::ProgressPatch::value),
                             [](const sp::ProgressPatch& p, NodeProbe& probe) {
                               // An indeterminate bar has no position to show, so the value is
                               // dropped even if the same patch carried one.
                               if (p.indeterminate.value_or(false)) probe.value.reset();
                             });
  builtin<sp::DocumentTabsPatch>(r, probe::options(&sp::DocumentTabsPatch::titles),
                                 probe::selected_index(&sp::DocumentTabsPatch::selected));
  builtin<sp::PagerPatch>(r, probe::selected_index(&sp::PagerPatch::index));
  return r;
}

struct Registry {
  std::shared_mutex lock;
  std::unordered_map<std::type_index, ProbeReader> readers = builtin_readers();
  EnablePatchFn make_enable = builtin_enable;
  IsEnablePatchFn is_enable = builtin_is_enable;
};

Registry& registry() {
  // Built on first use, so a registration made during static initialisation already finds the
  // built-in readers in place.
  static Registry r;
  return r;
}

}  // namespace

void register_probe_reader(std::type_index props_type, ProbeReader reader) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  // Replaces an earlier reader for the type, built-in ones included. The reader will run under the
  // shared lock, so it must not call back into a function that locks this registry.
  r.readers[props_type] = std::move(reader);
}

void apply_probe(const qiv_spec::Props& props, NodeProbe& probe) {
  if (props.empty()) return;
  // Handled apart from the readers, so it still works when the text field's reader is replaced. A
  // patch that leaves secure unset keeps the earlier value.
  if (const auto* field = props.get<sp::TextFieldPatch>(); field && field->secure) probe.secure = *field->secure;
  auto& r = registry();
  // Readers are plain field copies, so they run under the lock (no copy of the function on
  // every patch).
  std::shared_lock guard(r.lock);
  auto it = r.readers.find(props.type());
  if (it != r.readers.end()) it->second(props, probe);
}

// Returns false, with the probe untouched, for an event that is not one of these five reports.
bool apply_probe_event(const qiv_spec::Event& event, NodeProbe& probe) {
  namespace ev = qiv_spec::ev;
  if (const auto* t = event.get<ev::TextChanged>())
    probe.text = t->text;
  else if (const auto* o = event.get<ev::Toggled>())
    probe.on = o->on;
  else if (const auto* v = event.get<ev::ValueChanged>())
    probe.value = v->value;
  else if (const auto* c = event.get<ev::ValueCommitted>())
    probe.value = c->value;
  else if (const auto* s = event.get<ev::Selected>()) {
    // Stored first because show_option gets only the probe and has to find the selection there.
    probe.selected_index = static_cast<std::size_t>(s->index);
    probe::show_option(probe);
  } else
    return false;
  return true;
}

void set_enable_patches(EnablePatchFn make, IsEnablePatchFn test) {
  auto& r = registry();
  std::unique_lock guard(r.lock);
  // Null restores the built-in controls' patches.
  r.make_enable = make ? std::move(make) : EnablePatchFn(builtin_enable);
  // Each argument falls back on its own, so one function can be replaced while the other stays
  // built in.
  r.is_enable = test ? std::move(test) : IsEnablePatchFn(builtin_is_enable);
}

std::optional<qiv_spec::Props> enabled_patch(std::string_view kind, bool enabled) {
  auto& r = registry();
  EnablePatchFn make;
  {
    std::shared_lock guard(r.lock);
    // Copied so that the call below runs unlocked; a custom function may then use the registry
    // without deadlock.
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
