#pragma once
// Picker: one value out of several titled options, as a menu, a segmented control or a
// group of radio buttons.
//
//   picker(ticket, {{Ticket::Economy, tr("economy")}, {Ticket::Business, tr("business")}})
//   picker(locale, [] { return language_options(); }).segmented()
//
// The selected option is the first whose value equals the selection's current value (the
// first option when none does, without writing the selection). Choosing writes the value of
// the chosen option among the options shown at that moment; an index past them is ignored.
// Inside a labeled row the picker claims the row's title and shows it itself where the
// backend shows titles inside controls.

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qiv_pieces/decorated.hpp"
#include "qiv_spec/input_patches.hpp"

namespace qiv_pieces {

using qiv_spec::props::PickerStyle;

// Where a picker reads and writes its value.
template <class T>
class PickerSelection {
 public:
  virtual ~PickerSelection() = default;
  // The selected value (tracked).
  virtual T current() const = 0;
  virtual void choose(T value) const = 0;
};

// A signal that always holds a value.
template <class T>
class Required final : public PickerSelection<T> {
 public:
  explicit Required(qiv_reactive::Signal<T> signal) : signal_(signal) {}
  T current() const override { return signal_.get(); }
  void choose(T value) const override { signal_.set_if_changed(std::move(value)); }

 private:
  qiv_reactive::Signal<T> signal_;
};

template <class T>
struct PickerOption {
  T value;
  TextSource title;
  template <class X>
    requires IntoText<X>
  PickerOption(T v, X&& t) : value(std::move(v)), title(into_text(std::forward<X>(t))) {}
};

// The options as they are now: values and titles, index for index.
template <class T>
struct ResolvedOptions {
  std::vector<T> values;
  std::vector<std::string> titles;
};

// The options of a picker, fixed or reactive; `resolve` reads them (tracked).
template <class T>
class PickerOptions {
 public:
  PickerOptions(std::function<ResolvedOptions<T>()> resolve, bool reactive)
      : resolve_(std::move(resolve)), reactive_(reactive) {}
  ResolvedOptions<T> resolve() const { return resolve_(); }
  bool is_reactive() const { return reactive_; }

 private:
  std::function<ResolvedOptions<T>()> resolve_;
  bool reactive_;
};

// Marks the conversion of a fixed list of (value, title) pairs.
struct FixedOptionsMark {};

// The conversions into picker options: a fixed list of options (its titles may be
// localized or reactive), a fixed array of (value, title) pairs, a Signal of (value, text)
// pairs, or a function returning them.
template <class T>
PickerOptions<T> into_picker_options(std::vector<PickerOption<T>> options) {
  bool reactive = false;
  for (const auto& o : options) reactive |= o.title.is_reactive();
  auto shared = std::make_shared<const std::vector<PickerOption<T>>>(std::move(options));
  return PickerOptions<T>(
      [shared] {
        ResolvedOptions<T> r;
        for (const auto& o : *shared) {
          r.values.push_back(o.value);
          r.titles.push_back(o.title.resolve());
        }
        return r;
      },
      reactive);
}

template <class T, class X, std::size_t N>
  requires IntoText<X>
PickerOptions<T> into_picker_options(const std::array<std::pair<T, X>, N>& pairs, FixedOptionsMark = {}) {
  std::vector<PickerOption<T>> options;
  for (const auto& [value, title] : pairs) options.emplace_back(value, title);
  return into_picker_options<T>(std::move(options));
}

template <class T>
PickerOptions<T> into_picker_options(qiv_reactive::Signal<std::vector<std::pair<T, std::string>>> signal) {
  return PickerOptions<T>(
      [signal] {
        ResolvedOptions<T> r;
        signal.with([&](const auto& list) {
          for (const auto& [value, title] : list) {
            r.values.push_back(value);
            r.titles.push_back(title);
          }
        });
        return r;
      },
      true);
}

template <class T, class F>
  requires(std::invocable<F&> &&
           std::convertible_to<std::invoke_result_t<F&>, std::vector<std::pair<T, std::string>>>)
PickerOptions<T> into_picker_options(F f) {
  return PickerOptions<T>(
      [f = std::move(f)]() mutable {
        ResolvedOptions<T> r;
        for (auto& [value, title] : std::vector<std::pair<T, std::string>>(f())) {
          r.values.push_back(std::move(value));
          r.titles.push_back(std::move(title));
        }
        return r;
      },
      true);
}

template <class X, class T>
concept IntoPickerOptions = requires(X&& x) { into_picker_options<T>(std::forward<X>(x)); };

namespace inputs {
// What the picker node needs, free of the value type.
struct PickerCore {
  std::function<std::vector<std::string>()> titles;  // tracked when reactive
  bool reactive_titles = false;
  std::function<std::size_t()> selected;  // tracked; the first option when none matches
  std::function<void(std::size_t)> choose;
  Value<bool> enabled{true};
  bool claims_label = true;
  PickerStyle style = PickerStyle::Menu;
  std::vector<std::uint64_t> separators;
};
RNode build_picker(BuildCx& cx, PickerCore core);
}  // namespace inputs

template <class T>
class Picker;
template <class D, class T>
class PickerBuilder : public PieceBuilder<D, Picker<T>> {
  using B = PieceBuilder<D, Picker<T>>;

 public:
  template <class X>
  D enabled(X&& x) && {
    return B::set([&](auto& p) { p.enabled_ = into_value<bool>(std::forward<X>(x)); });
  }
  D style(PickerStyle style) && { return B::set([&](auto& p) { p.style_ = style; }); }
  D menu() && { return B::set([](auto& p) { p.style_ = PickerStyle::Menu; }); }
  D segmented() && { return B::set([](auto& p) { p.style_ = PickerStyle::Segmented; }); }
  D radio() && { return B::set([](auto& p) { p.style_ = PickerStyle::Radio; }); }
  // Separators in the menu before these option indices.
  D separators(std::vector<std::uint64_t> before) && { return B::set([&](auto& p) { p.separators_ = std::move(before); }); }
  // Leaves the row's title to the row (the picker shows none of its own).
  D keep_row_label() && { return B::set([](auto& p) { p.claims_label_ = false; }); }
};

template <class T>
class Picker : public Decorate<Picker<T>>, public PickerBuilder<Picker<T>, T> {
 public:
  template <class D>
  using Builder = PickerBuilder<D, T>;

  Picker(std::shared_ptr<const PickerSelection<T>> selection, PickerOptions<T> options)
      : selection_(std::move(selection)), options_(std::move(options)) {}

  RNode build(BuildCx& cx) && {
    // The options the node shows now: what choosing maps through.
    auto shown = std::make_shared<std::vector<T>>();
    auto options = std::make_shared<PickerOptions<T>>(std::move(options_));
    auto selection = selection_;
    inputs::PickerCore core;
    core.titles = [options, shown] {
      ResolvedOptions<T> r = options->resolve();
      *shown = std::move(r.values);
      return std::move(r.titles);
    };
    core.reactive_titles = options->is_reactive();
    core.selected = [shown, selection] {
      T current = selection->current();
      for (std::size_t i = 0; i < shown->size(); ++i)
        if ((*shown)[i] == current) return i;
      return std::size_t{0};
    };
    core.choose = [shown, selection](std::size_t index) {
      if (index < shown->size()) selection->choose((*shown)[index]);
    };
    core.enabled = enabled_;
    core.claims_label = claims_label_;
    core.style = style_;
    core.separators = separators_;
    return inputs::build_picker(cx, std::move(core));
  }

 private:
  template <class, class>
  friend class PickerBuilder;
  std::shared_ptr<const PickerSelection<T>> selection_;
  PickerOptions<T> options_;
  Value<bool> enabled_{true};
  bool claims_label_ = true;
  PickerStyle style_ = PickerStyle::Menu;
  std::vector<std::uint64_t> separators_;
};

template <class T, class O>
  requires IntoPickerOptions<O, T>
Picker<T> picker(std::shared_ptr<const PickerSelection<T>> selection, O&& options) {
  return Picker<T>(std::move(selection), into_picker_options<T>(std::forward<O>(options)));
}
template <class T, class O>
  requires IntoPickerOptions<O, T>
Picker<T> picker(qiv_reactive::Signal<T> selection, O&& options) {
  return picker<T>(std::make_shared<const Required<T>>(selection), std::forward<O>(options));
}
// A fixed list written in place: picker(sig, {{a, "A"}, {b, "B"}}).
template <class T>
Picker<T> picker(qiv_reactive::Signal<T> selection, std::type_identity_t<std::vector<PickerOption<T>>> options) {
  return Picker<T>(std::make_shared<const Required<T>>(selection), into_picker_options<T>(std::move(options)));
}

}  // namespace qiv_pieces
