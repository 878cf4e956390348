// The in-memory backend. Sections: log and test controls · posting and clocks · node
// lifecycle · geometry and text · input · lists and menus · presentation · windows ·
// images.
#include "qiv_toolkit_mock/mock.hpp"

#include <algorithm>
#include <cmath>

#include "qiv_process/panic.hpp"
#include "qiv_spec/controls/value_text.hpp"
#include "qiv_spec/kinds.hpp"
#include "qiv_spec/patches.hpp"
#include "qiv_spec/placeholder.hpp"

namespace qiv_toolkit_mock {
namespace {

using qiv_geometry::Size;
namespace ev = qiv_spec::ev;

// Kinds that measure sizes from their text, or as one empty line when they have none.
bool is_text_kind(std::string_view kind) {
  return kind == "qiv.label" || kind == "qiv.button" || kind == "qiv.text_field" || kind == "qiv.text_area" ||
         kind == "qiv.picker" || kind == "qiv.list_item" || kind == "qiv.tree";
}

// UTF-8 scalars of a line.
std::size_t scalars(std::string_view text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts as one.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

struct Wrapped {
  std::size_t lines = 0;
  std::size_t widest = 0;  // characters
};

// Breaks at newlines and then at an exact character count, without regard to words. Empty text is
// one line of width 0, and a trailing newline adds an empty line. A given per_line must be at
// least 1, as it is a divisor.
Wrapped wrap(std::string_view text, std::optional<std::size_t> per_line) {
  Wrapped out;
  std::size_t start = 0;
  while (true) {
    auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::size_t n = scalars(line);
    if (per_line && n > *per_line) {
      // Division rounded up: 25 characters at 10 per line give (25 + 9) / 10 = 3 lines.
      out.lines += (n + *per_line - 1) / *per_line;
      out.widest = std::max(out.widest, *per_line);
    } else {
      out.lines += 1;
      out.widest = std::max(out.widest, n);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

Size text_size(std::string_view text, double char_width, double line_height, std::optional<double> width) {
  std::optional<std::size_t> per_line;
  // At least one character fits a line, however narrow the width, which keeps the divisor in wrap
  // above zero. With characters 6 wide, a width of 32 gives floor(5.33) = 5 per line.
  if (width) per_line = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(*width / char_width)));
  Wrapped w = wrap(text, per_line);
  return {static_cast<double>(w.widest) * char_width, static_cast<double>(w.lines) * line_height};
}

// Present fields of the patch replace those of the merged props.
void merge_label(qiv_spec::props::LabelPatch& into, const qiv_spec::props::LabelPatch& p) {
  // An absent field means unchanged, so a patch can replace a value but not clear it.
  auto take = [](auto& to, const auto& from) {
    if (from) to = from;
  };
  take(into.text, p.text);
  take(into.font_size, p.font_size);
  take(into.weight, p.weight);
  take(into.italic, p.italic);
  take(into.color, p.color);
  take(into.secondary, p.secondary);
  take(into.alignment, p.alignment);
  take(into.max_lines, p.max_lines);
  take(into.line_height, p.line_height);
  take(into.runs, p.runs);
}

// The text an input record shows, merging a picker's patches into the view; none for records
// of other kinds.
std::optional<std::string> input_text(MockView& view, const qiv_spec::Props& props) {
  namespace p = qiv_spec::props;
  // Titles and selection may arrive in separate patches, so the shown title is taken from the
  // merged state. A selection beyond the titles shows an empty string.
  if (const auto* pk = props.get<p::PickerPatch>()) {
    if (!view.picker) view.picker.emplace();
    auto take = [](auto& to, const auto& from) {
      if (from) to = from;
    };
    take(view.picker->titles, pk->titles);
    take(view.picker->selected, pk->selected);
    take(view.picker->separators, pk->separators);
    take(view.picker->enabled, pk->enabled);
    take(view.picker->style, pk->style);
    take(view.picker->title, pk->title);
    const auto& titles = view.picker->titles.value_or(std::vector<std::string>{});
    std::size_t i = view.picker->selected.value_or(0);
    return i < titles.size() ? titles[i] : std::string();
  }
  if (const auto* s = props.get<p::StepperPatch>(); s && s->value) {
    unsigned decimals = 0;
    // The number of decimals is read from the props the view was realized with, since a patch may
    // carry just the value.
    if (const auto* first = view.props.get<p::StepperPatch>(); first && first->decimals) decimals = *first->decimals;
    return qiv_spec::controls::fmt_value(*s->value, decimals);
  }
  if (const auto* d = props.get<p::DatePatch>(); d && d->text) return d->text;
  if (const auto* c = props.get<p::ComboPatch>(); c && c->text) return c->text;
  if (const auto* a = props.get<p::TextAreaPatch>(); a && a->text) return a->text;
  if (const auto* w = props.get<p::ColorWellPatch>(); w && w->color) return w->color->to_string();
  return std::nullopt;
}

}  // namespace

std::vector<qiv_spec::NodeId> MockView::child_nodes() const {
  std::vector<qiv_spec::NodeId> out;
  for (const auto& c : children) out.push_back(c->node);
  return out;
}

// Starts with every capability native and four extension kinds rendered; document tabs are added
// by set_native_document_tabs.
Mock::Mock() {
  caps_ = qiv_spec::CapTable::uniform(qiv_spec::kCapCount, qiv_spec::Support::Native);
  for (auto kind : {qiv_spec::kinds::stepper, qiv_spec::kinds::datepicker, qiv_spec::kinds::combobox,
                    qiv_spec::kinds::colorpicker})
    extension_kinds_.insert(std::string(kind));
}
Mock::~Mock() = default;

// ---- log and test controls

void Mock::record(std::string name, const Handle& view, std::string text) {
  Op op;
  op.name = std::move(name);
  // Without a view the operation keeps its default node.
  if (view) op.node = view->node;
  op.text = std::move(text);
  log_.push_back(std::move(op));
}

// Animated calls are logged under a name of their own, so count("set_frame") leaves out those
// logged as "set_frame_animated". The motion is attached to the entry that record has just
// appended.
void Mock::record_motion(std::string_view name, const Handle& view, qiv_spec::Motion motion, std::string text) {
  record(std::string(name) + (motion ? "_animated" : ""), view, std::move(text));
  if (motion) log_.back().anim = *motion;
}

// Compares whole names; a prefix does not match.
std::size_t Mock::count(std::string_view op) const {
  return static_cast<std::size_t>(std::count_if(log_.begin(), log_.end(), [&](const Op& o) { return o.name == op; }));
}

std::vector<Op> Mock::ops(std::string_view op) const {
  std::vector<Op> out;
  for (const auto& o : log_)
    if (o.name == op) out.push_back(o);
  return out;
}

std::vector<std::string> Mock::op_names() const {
  std::vector<std::string> out;
  for (const auto& o : log_) out.push_back(o.name);
  return out;
}

// Null for an unknown node, a destroyed view, or a view that is released but still held by some
// handle.
MockView* Mock::view(qiv_spec::NodeId node) const {
  auto it = by_node_.find(node.raw());
  if (it == by_node_.end()) return nullptr;
  auto v = it->second.lock();
  return v && !v->released ? v.get() : nullptr;
}

// Counts list cells as well as node views. A view replaced by rebuild is marked released and drops
// out even while a handle keeps it in memory.
std::size_t Mock::live_views() const {
  return static_cast<std::size_t>(std::count_if(all_views_.begin(), all_views_.end(), [](const auto& w) {
    auto v = w.lock();
    return v && !v->released;
  }));
}

void Mock::set_support(qiv_spec::Cap cap, qiv_spec::Support support) {
  caps_.set(static_cast<std::size_t>(cap), support);
}
// Replaces the whole table, so support set earlier for a single capability is lost.
void Mock::set_all_support(qiv_spec::Support support) {
  caps_ = qiv_spec::CapTable::uniform(qiv_spec::kCapCount, support);
}
// The flag and the set entry change together, because renders_kind looks at the set.
void Mock::set_native_document_tabs(bool native) {
  native_document_tabs_ = native;
  if (native)
    extension_kinds_.insert(std::string(qiv_spec::kinds::document_tabs));
  else
    extension_kinds_.erase(std::string(qiv_spec::kinds::document_tabs));
}

// Remembered by node, so it also reaches a view realized later. measure returns this size ahead of
// its other rules.
void Mock::set_intrinsic(qiv_spec::NodeId node, Size size) {
  intrinsic_[node.raw()] = size;
  if (auto* v = view(node)) v->intrinsic = size;
}

void Mock::emit(qiv_spec::NodeId node, qiv_spec::Event event) {
  // A second reference, so a sink that replaces itself (or releases the emitting view)
  // runs to its end.
  std::shared_ptr<qiv_spec::EventSink> sink = sink_;
  // Without a sink the event is dropped, not queued.
  if (!sink || !*sink) return;
  (*sink)(node, std::move(event));
}

// The mock's own TextProps come first; other records go to the reader, if one is set.
std::optional<std::string> Mock::text_of(const qiv_spec::Props& props) const {
  if (const auto* t = props.get<TextProps>()) return t->text;
  if (text_reader_) return text_reader_(props);
  return std::nullopt;
}

// ---- posting and clocks

void Mock::post(qiv_spec::MainTask task) {
  {
    // The lock covers just the push and is gone before the notify, so the woken loop can take it
    // at once.
    std::lock_guard guard(task_lock_);
    tasks_.push_back(std::move(task));
  }
  task_posted_.notify_all();
}

// The due time is on the mock's own clock, which moves in advance or in the blocking run loop. The
// sequence number keeps tasks with equal due times in posting order.
void Mock::post_delayed(std::uint32_t ms, qiv_spec::MainTask task) {
  {
    std::lock_guard guard(task_lock_);
    delayed_.push_back({now_ms_ + ms, delayed_seq_++, std::move(task)});
  }
  task_posted_.notify_all();
}

// Includes delayed tasks that are not due yet.
std::size_t Mock::pending_tasks() const {
  std::lock_guard guard(task_lock_);
  return tasks_.size() + delayed_.size();
}

// Runs tasks until none is queued or due, including those posted by the tasks it runs. A task that
// keeps posting itself without delay therefore keeps this from returning.
std::size_t Mock::run_posted() {
  std::size_t ran = 0;
  while (true) {
    qiv_spec::MainTask task;
    {
      std::lock_guard guard(task_lock_);
      if (tasks_.empty()) {
        // Due delayed tasks join the queue after what is already queued, oldest due first.
        std::stable_sort(delayed_.begin(), delayed_.end(),
                         [](const Delayed& a, const Delayed& b) { return std::tie(a.due, a.seq) < std::tie(b.due, b.seq); });
        // With the clock at 100, tasks due at 50 and 100 move to the queue and one due at 150
        // stays.
        auto split = std::find_if(delayed_.begin(), delayed_.end(), [&](const Delayed& d) { return d.due > now_ms_; });
        for (auto it = delayed_.begin(); it != split; ++it) tasks_.push_back(std::move(it->task));
        delayed_.erase(delayed_.begin(), split);
        if (tasks_.empty()) break;
      }
      // The task is moved out and called after the lock is released, so it can post further work
      // itself.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    ++ran;
    task();
  }
  return ran;
}

// The clock jumps to its final value before anything runs. After advance(100) from 0, a task due
// at 30 that posts another with a delay of 50 gets it due at 150, not 80.
std::size_t Mock::advance(std::uint64_t ms) {
  now_ms_ += ms;
  return run_posted();
}

// Plays one display frame: pending scroll animations finish first, then the requested callbacks
// run. Returns how many callbacks ran; those of released or destroyed views are discarded.
std::size_t Mock::tick(double frame_time) {
  finish_scroll_animations();
  // The list is taken out first, so a callback that asks for another frame gets it at the next
  // tick and not in this loop.
  auto due = std::move(frames_);
  frames_.clear();
  std::size_t ran = 0;
  for (auto& [view, callback] : due) {
    auto v = view.lock();
    if (!v || v->released) continue;
    ++ran;
    callback(frame_time);
  }
  return ran;
}

// Returns once the posted work is done, unless blocking_run_ is set; then it stays until quit_app.
void Mock::run(std::move_only_function<void()> ready, const qiv_spec::WindowOptions& options) {
  Op op{"run"};
  op.text = options.title;
  record(std::move(op));
  // Cleared before ready runs, so a quit requested inside ready still ends the blocking loop.
  quit_ = false;
  ready();
  run_posted();
  if (blocking_run_) run_until_quit();
}

void Mock::run_until_quit() {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  // Real time is added to where the mock's clock stood, so delays posted before the loop began
  // stay valid.
  const std::uint64_t base = now_ms_;
  auto elapsed = [&] { return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count()); };
  while (!quit_) {
    {
      std::lock_guard guard(task_lock_);
      now_ms_ = base + elapsed();
    }
    run_posted();
    // Display frames about every 16 ms while callbacks wait for one.
    if (!frames_.empty()) tick(static_cast<double>(now_ms_) / 1000.0);
    // A task or frame callback may have asked to quit; leaving here avoids going into a wait.
    if (quit_) break;
    std::unique_lock guard(task_lock_);
    // Checked again under the lock, since another thread may have posted after run_posted found
    // the queue empty.
    if (!tasks_.empty()) continue;
    std::optional<std::uint64_t> next;
    for (const auto& d : delayed_) next = next ? std::min(*next, d.due) : d.due;
    // Waiting frame callbacks bring the wake-up forward to at most 16 ms from now.
    if (!frames_.empty()) next = next ? std::min(*next, now_ms_ + 16) : now_ms_ + 16;
    auto woken = [&] { return !tasks_.empty() || quit_; };
    if (next) {
      // Turns the due time back into real time: with base 1000 and the next task at 1250, the wait
      // ends 250 ms after start. A time already past ends the wait at once.
      task_posted_.wait_until(guard, start + milliseconds(*next > base ? *next - base : 0), woken);
    } else {
      task_posted_.wait(guard, woken);
    }
  }
}

// Goes through the task queue, so the sink hears of it when posted tasks next run and not inside
// the current call.
void Mock::deliver_later(qiv_spec::NodeId node, qiv_spec::Event event) {
  post([this, node, event = std::move(event)]() mutable { emit(node, std::move(event)); });
}

// Image results belong to no view and carry the none node. images_at_once_ chooses between
// emitting inside the call and going through the queue.
void Mock::deliver_image(qiv_spec::Event event) {
  if (images_at_once_) emit(qiv_spec::NodeId::none(), std::move(event));
  else deliver_later(qiv_spec::NodeId::none(), std::move(event));
}

// ---- node lifecycle

bool Mock::renders_kind(std::string_view kind) const {
  // Kinds that are neither built in nor in the extension set are realized as placeholders.
  return qiv_spec::Builtin::from_key(kind) != qiv_spec::Builtin::kNotBuiltin || extension_kinds_.contains(kind);
}

// Makes the view for a node and fills the readable state from its first props. List and outline
// sources are not among them; they come later through attach_list and attach_tree.
Mock::Handle Mock::realize(qiv_spec::NodeId node, std::string_view kind, const qiv_spec::Props& props,
                           const qiv_spec::A11yProps& a11y) {
  auto view = std::make_shared<MockView>();
  view->serial = next_serial_++;
  view->node = node;
  view->kind = std::string(kind);
  // Set before input_text runs below, which reads a stepper's decimals from here.
  view->props = props;
  view->a11y = a11y;
  if (auto it = intrinsic_.find(node.raw()); it != intrinsic_.end()) view->intrinsic = it->second;
  if (!renders_kind(kind)) {
    // A placeholder shows a label for its kind, and update leaves that text alone from then on.
    view->placeholder = true;
    view->text = qiv_spec::placeholder::label_for(kind);
    qiv_spec::placeholder::note(kind, backend_name());
  } else {
    view->text = text_of(props);
    // The control's own text wins over what text_of found.
    if (auto text = input_text(*view, props)) view->text = std::move(text);
    if (const auto* l = props.get<qiv_spec::props::LabelPatch>()) view->label = *l;
    if (const auto* f = props.get<qiv_spec::props::TextFieldPatch>()) view->secure = f->secure.value_or(false);
    if (const auto* sc = props.get<qiv_spec::props::ScrollPatch>()) apply_scroll_patch(*view, *sc, nullptr);
  }
  // The latest view for a node is the one that view() finds.
  by_node_[node.raw()] = view;
  all_views_.push_back(view);
  record("realize", view, std::string(kind));
  return view;
}

// Applies a patch to the view. The handle is passed by reference because a change of secure entry
// replaces the view behind it.
void Mock::update(Handle& view, std::string_view kind, const qiv_spec::Props& patch, qiv_spec::Motion motion) {
  // Secure entry is another native class: switching it makes a new view.
  if (const auto* f = patch.get<qiv_spec::props::TextFieldPatch>();
      f && f->secure && *f->secure != view->secure && !view->placeholder) {
    rebuild(view);
    // Written after the rebuild, when the handle already points to the new view.
    view->secure = *f->secure;
  }
  // The full history is kept; image_size searches it from the end for the latest source.
  view->patches.push_back(patch);
  if (!view->placeholder) {
    if (auto text = text_of(patch)) view->text = std::move(text);
    if (auto text = input_text(*view, patch)) view->text = std::move(text);
    if (const auto* l = patch.get<qiv_spec::props::LabelPatch>()) {
      if (!view->label) view->label.emplace();
      merge_label(*view->label, *l);
    }
  }
  // Logged before the list, outline and scroll parts are applied, so cells made by the patch
  // appear after it in the log.
  record_motion("update", view, motion, std::string(kind));
  if (const auto* l = patch.get<qiv_spec::props::ListPatch>()) apply_list_patch(*view, *l);
  if (const auto* t = patch.get<qiv_spec::props::TreePatch>()) apply_tree_patch(*view, *t);
  if (const auto* sc = patch.get<qiv_spec::props::ScrollPatch>()) apply_scroll_patch(*view, *sc, motion);
  // Runs last, so the hook sees the view with the patch applied.
  if (on_update) on_update(*view, patch);
}

// Swaps the view for a copy with a new serial, as a toolkit does when a setting needs another
// native class. Most state is copied, the tooltip is dropped, and the children move over.
void Mock::rebuild(Handle& view) {
  auto fresh = std::make_shared<MockView>(*view);
  fresh->serial = next_serial_++;
  fresh->tooltip.clear();
  // The copy also copied the child list; it is cleared and refilled so that the children get their
  // new parent link along the way.
  fresh->children.clear();
  for (auto& child : view->children) {
    child->parent = fresh;
    fresh->children.push_back(child);
  }
  view->children.clear();
  // The new view takes the old one's place, so the order among siblings is unchanged.
  if (auto parent = view->parent.lock())
    std::replace(parent->children.begin(), parent->children.end(), view, fresh);
  view->parent.reset();
  view->released = true;  // the old native view is gone
  by_node_[fresh->node.raw()] = fresh;
  all_views_.push_back(fresh);
  record("rebuild", fresh, fresh->kind);
  // Updates the caller's handle only; other copies of the old handle still point to the released
  // view.
  view = std::move(fresh);
}

// Takes the child out of its old parent first, so it is not listed twice. The index is limited
// after that removal: putting a into [a, b, c] at 3 gives [b, c, a], and the log shows 2.
void Mock::insert(Handle& parent, Handle& child, std::size_t index) {
  if (auto old = child->parent.lock()) std::erase(old->children, child);
  index = std::min(index, parent->children.size());
  parent->children.insert(parent->children.begin() + static_cast<std::ptrdiff_t>(index), child);
  child->parent = parent;
  record({"insert", parent->node, child->node, index, {}});
}

// The index counts the siblings without the child: moving a to 1 in [a, b, c] gives [b, a, c].
void Mock::move_child(Handle& parent, Handle& child, std::size_t index) {
  auto& kids = parent->children;
  auto it = std::find(kids.begin(), kids.end(), child);
  if (it != kids.end()) kids.erase(it);
  index = std::min(index, kids.size());
  kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(index), child);
  child->parent = parent;
  record({"move_child", parent->node, child->node, index, {}});
}

void Mock::remove(Handle& parent, Handle& child) {
  // Searched from the end, where the tree removes first.
  auto& kids = parent->children;
  // A reverse iterator's base points one element further on, so next(it).base() is the forward
  // iterator to the child itself.
  if (auto it = std::find(kids.rbegin(), kids.rend(), child); it != kids.rend()) kids.erase(std::next(it).base());
  // Left alone if the child already belongs to another parent.
  if (child->parent.lock() == parent) child->parent.reset();
  record({"remove", parent->node, child->node, 0, {}});
}

// Unlinks the view from parent and children and marks it dead, though the object lives on while
// handles hold it. A null handle is ignored.
void Mock::release(Handle view) {
  if (!view) return;
  if (auto parent = view->parent.lock()) std::erase(parent->children, view);
  view->parent.reset();
  // Subviews stay alive on their own handles; they no longer have this parent.
  for (auto& child : view->children) child->parent.reset();
  view->children.clear();
  view->released = true;
  // Sources, menus and drag callbacks are dropped here, so whatever they captured is not kept
  // alive by handles to a dead view.
  view->list.reset();
  view->tree.reset();
  view->context_menu_fn = nullptr;
  view->drag_source = nullptr;
  view->drop_target.reset();
  view->button_menu = nullptr;
  ++released_count_;
  record("release", view);
}

// Turns the raw pointer given to a bind callback back into an owning handle by comparing addresses
// with the views still alive. The pointer is not dereferenced before a match; a null or unknown
// one panics.
Mock::Handle Mock::adopt(qiv_spec::RawCell raw) {
  if (!raw) qiv_process::panic("adopt: null list cell handle");
  auto* cell = static_cast<MockView*>(raw);
  // Raw cells are views this backend made; find the owning pointer.
  for (auto& w : all_views_)
    if (auto v = w.lock(); v && v.get() == cell) {
      v->adopted = true;
      record("adopt", v);
      return v;
    }
  qiv_process::panic("adopt: null list cell handle");
}

// Only extension kinds leave a log entry; for others the call has no effect.
void Mock::release_piece(std::string_view kind, Handle& view) {
  if (extension_kinds_.contains(kind)) record("release_piece", view, std::string(kind));
}

void Mock::set_a11y(Handle& view, const qiv_spec::A11yProps& a11y) {
  view->a11y = a11y;
  record("set_a11y", view);
}

void Mock::set_accessible(Handle& view, std::string_view, const qiv_spec::Accessible& accessible) {
  view->accessible = accessible;
  record("set_accessible", view);
}

// ---- geometry and text

void Mock::set_frame(Handle& view, qiv_geometry::Rect rect, qiv_spec::Motion motion) {
  // The final rectangle is stored at once even when the change is animated; the motion shows in
  // the log alone.
  view->frame = rect;
  record_motion("set_frame", view, motion);
}

namespace {
// An image's natural size from its latest source: symbols are 24 points square, bytes say
// their size in their header; anything else reads 0 here.
Size image_size(const MockView& view) {
  const qiv_spec::ImageSource* source = nullptr;
  // Newest patch first, so an image source set later wins over the one given at realize, which is
  // the fallback below.
  for (auto it = view.patches.rbegin(); it != view.patches.rend() && !source; ++it)
    if (const auto* p = it->get<qiv_spec::props::ImagePatch>(); p && p->source) source = &*p->source;
  if (!source)
    if (const auto* p = view.props.get<qiv_spec::props::ImagePatch>(); p && p->source) source = &*p->source;
  if (!source) return {};
  if (const auto* n = std::get_if<qiv_spec::ImageSource::Named>(&source->value))
    return n->name.starts_with("qiv_symbol_") ? Size{24, 24} : Size{};
  if (const auto* b = std::get_if<qiv_spec::ImageSource::Bytes>(&source->value))
    if (auto dims = b->data ? qiv_spec::image_format::dimensions(*b->data) : std::nullopt)
      return {static_cast<double>(dims->width), static_cast<double>(dims->height)};
  return {};
}
}  // namespace

// The first matching rule wins: a size fixed by set_intrinsic, then fixed control sizes, then
// text, then defaults per kind. A view that matches nothing measures zero.
Size Mock::measure(Handle& view, std::string_view kind, qiv_spec::SizeProposal proposal) {
  record("measure", view);
  if (view->intrinsic) return *view->intrinsic;
  if (!view->placeholder) {
    if (kind == qiv_spec::kinds::stepper) return {80, 24};
    if (kind == qiv_spec::kinds::colorpicker) return {44, 24};
    if (kind == qiv_spec::kinds::combobox) return {proposal.width.value_or(160), 24};
    // Sized for the widest title and not the selected one, so changing the selection does not
    // change the size.
    if (kind == "qiv.picker" && view->picker) {
      double widest = 0;
      for (const auto& t : view->picker->titles.value_or(std::vector<std::string>{}))
        widest = std::max(widest, text_size(t, kCharWidth, kLineHeight, std::nullopt).width);
      return {widest + 24, kLineHeight + 8};
    }
  }
  if (view->text && (is_text_kind(kind) || kind == qiv_spec::kinds::datepicker || view->placeholder)) {
    if (kind == "qiv.button" || kind == qiv_spec::kinds::datepicker) {
      std::optional<double> inner;
      // The text wraps in what the padding leaves: a proposal of 100 gives 76, and the 24 are
      // added back to the result. Below 24 the inner width stays at zero, and text_size then puts
      // one character on a line.
      if (proposal.width) inner = std::max(0.0, *proposal.width - 24);
      Size s = text_size(*view->text, kCharWidth, kLineHeight, inner);
      return {s.width + 24, s.height + 8};
    }
    return text_size(*view->text, kCharWidth, kLineHeight, proposal.width);
  }
  if (kind == "qiv.image") return image_size(*view);
  if (kind == "qiv.toggle") return {40, 24};
  if (kind == "qiv.slider") return {120, 24};
  if (kind == "qiv.progress") return {120, 8};
  if (kind == "qiv.divider") return {proposal.width.value_or(1), 1};
  if (kind == qiv_spec::kinds::document_tabs) return {proposal.width.value_or(0), kLineHeight + 12};
  // Text kinds without a text still take up one line.
  if (is_text_kind(kind)) return {0, kLineHeight};
  return {};
}

// The baseline lies 0.8 of the font size below the top. A button adds 4, half of the 8 that
// measure adds to its height.
std::optional<double> Mock::first_baseline(Handle& view, std::string_view kind, Size) {
  record("first_baseline", view);
  if (!qiv_spec::kind_has_baseline(kind)) return std::nullopt;
  double ascent = 0.8 * kFontSize;
  return kind == "qiv.button" ? 4 + ascent : ascent;
}

qiv_spec::TextMetrics Mock::measure_text(std::string_view text, const qiv_spec::FontSpec& font,
                                         std::optional<double> max_width) {
  double char_width = 0.6 * font.size;
  double line_height = 1.2 * font.size;
  Size s = text_size(text, char_width, line_height, max_width);
  qiv_spec::TextMetrics m;
  m.ink_width = s.width;
  m.ink_height = s.height;
  m.advance = s.width;
  m.line_height = line_height;
  m.ascent = 0.8 * font.size;
  m.cap_height = 0.7 * font.size;
  Op op{"measure_text"};
  op.text = std::string(text);
  record(std::move(op));
  return m;
}

std::vector<qiv_spec::FontFamilyInfo> Mock::font_families() {
  return {{"Mock Sans", true, true, true}, {"Mock Serif", true, true, false}, {"Mock Mono", true, false, false}};
}

// A scale set for the style wins over the general one.
double Mock::text_scale(qiv_core::TextStyle style) const {
  auto it = style_scales_.find(style);
  return it != style_scales_.end() ? it->second : text_scale_;
}

void Mock::set_layout_direction(Handle& view, std::string_view, bool right_to_left) {
  view->right_to_left = right_to_left;
  record("set_layout_direction", view, right_to_left ? "rtl" : "ltr");
}

void Mock::set_transform(Handle& view, const qiv_geometry::Transform& transform, qiv_spec::Motion motion) {
  view->transform = transform;
  record_motion("set_transform", view, motion);
}

void Mock::set_opacity(Handle& view, qiv_spec::Motion motion, double opacity) {
  // std::clamp would let a NaN through, so it is replaced by full opacity first.
  view->opacity = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
  record_motion("set_opacity", view, motion);
}

// Reports the stored end values, as the mock has no in-between states. A frame at (5, 5) inside a
// parent at (10, 20), itself at the origin, reads (15, 25). The transform's translation is
// returned separately and not added to the frame.
qiv_spec::Displayed Mock::read_displayed(Handle& view) {
  qiv_spec::Displayed d;
  d.frame = view->frame;
  // Window coordinates: add the ancestors' origins.
  for (auto p = view->parent.lock(); p; p = p->parent.lock()) {
    d.frame.origin.x += p->frame.origin.x;
    d.frame.origin.y += p->frame.origin.y;
  }
  d.opacity = view->opacity;
  d.translation = {view->transform.tx, view->transform.ty};
  return d;
}

// Good for one tick; a running animation has to ask again from its callback.
void Mock::request_frame(Handle& view, qiv_spec::FrameCallback callback) {
  frames_.emplace_back(view, std::move(callback));
  record("request_frame", view);
}

// ---- input

void Mock::set_event_sink(qiv_spec::EventSink sink) {
  // A new holder is made instead of assigning into the old one, because emit may be running the
  // old sink at this moment.
  sink_ = sink ? std::make_shared<qiv_spec::EventSink>(std::move(sink)) : nullptr;
  record(Op{"set_event_sink"});
}

// Enabling a kind twice keeps one entry on the view, but both calls are logged.
void Mock::enable_gesture(Handle& view, qiv_spec::NodeId node, qiv_spec::GestureKind kind) {
  if (std::find(view->gestures.begin(), view->gestures.end(), kind) == view->gestures.end())
    view->gestures.push_back(kind);
  record({"enable_gesture", view->node, node, 0, std::string(qiv_spec::gesture_kind_name(kind))});
}

void Mock::set_hit_slop(Handle& view, const qiv_geometry::Insets& insets) {
  view->hit_slop = insets;
  record("set_hit_slop", view);
}

void Mock::set_subtree_enabled(Handle& view, bool enabled) {
  view->enabled = enabled;
  record("set_subtree_enabled", view, enabled ? "enabled" : "disabled");
}

void Mock::set_focusable(Handle& view, qiv_spec::NodeId, bool focusable) {
  view->focusable = focusable;
  record("set_focusable", view);
}

// Moving focus from A to B logs the call, tells A that it lost focus, then tells B that it gained
// it. All events go out inside this call.
void Mock::focus(Handle& view, std::string_view, bool focused) {
  const bool changed = view->focused != focused;
  // One view has the focus: a newly focused view takes it from the previous one, which is told.
  ViewPtr previous = focused ? focused_view_.lock() : nullptr;
  // Focusing the view that already has the focus must not report a loss to it.
  if (previous == view) previous = nullptr;
  view->focused = focused;
  if (focused) focused_view_ = view;
  else if (focused_view_.lock() == view) focused_view_.reset();
  record("focus", view, focused ? "focus" : "resign");
  // As a toolkit reports focus moving, at once.
  if (previous && previous->focused) {
    // Cleared before the event, so a sink that reads the view sees it unfocused.
    previous->focused = false;
    emit(previous->node, qiv_spec::ev::FocusChanged{false});
  }
  // An unchanged state sends nothing. reports_focus_ silences only this event; the previous view
  // above is told either way.
  if (changed && reports_focus_) emit(view->node, qiv_spec::ev::FocusChanged{focused});
}

void Mock::set_input_traits(Handle& view, const qiv_spec::InputTraits& traits) {
  view->input_traits = traits;
  record("set_input_traits", view);
}

void Mock::set_selectable(Handle& view, bool selectable) {
  // Optionally behaves like a toolkit where selectable labels are another class. The value is set
  // after the swap, so it lands on the new view.
  if (selectable_rebuilds_ && view->selectable != selectable && view->kind == "qiv.label") rebuild(view);
  view->selectable = selectable;
  record("set_selectable", view);
}

void Mock::set_cursor(Handle& view, qiv_spec::Cursor cursor) {
  view->cursor = cursor;
  record("set_cursor", view, std::string(qiv_spec::cursor_name(cursor)));
}

void Mock::set_tooltip(Handle& view, std::string_view text) {
  view->tooltip = std::string(text);
  record("set_tooltip", view, std::string(text));
}

void Mock::set_drag_region(Handle& view, bool region) {
  view->drag_region = region;
  record("set_drag_region", view);
}

void Mock::set_drag_source(Handle& view, qiv_spec::DragSourceFn source) {
  view->drag_source = std::move(source);
  record("set_drag_source", view);
}

void Mock::set_drop_target(Handle& view, const qiv_spec::transfer::Target& target) {
  view->drop_target = qiv_spec::transfer::Target(target).guarded();
  record("set_drop_target", view);
}

// ---- scrolling, lists and menus

void Mock::set_scroll_content(Handle& view, Size size) {
  view->scroll_content = size;
  record("set_scroll_content", view);
}


// The source and the outline flag must be in place before reload_list, which reads rows from the
// one and picks its branch by the other.
void Mock::attach_list(Handle& view, qiv_spec::ListSource source) {
  view->list = std::move(source);
  record("attach_list", view);
  MockList& list = list_of(view);
  list.outline = false;
  reload_list(*view, list);
}

void Mock::attach_tree(Handle& view, qiv_spec::TreeSource source) {
  view->tree = std::move(source);
  record("attach_tree", view);
  MockList& list = list_of(view);
  list.outline = true;
  // Expansion left from an earlier source is forgotten, so the new source alone decides which rows
  // start open.
  list.expanded.clear();
  reload_list(*view, list);
}

// Logs the request without moving the viewport; show_rows does that.
void Mock::list_scroll(Handle& view, std::size_t row, qiv_spec::ScrollAlign align, bool) {
  record({"list_scroll", view->node, qiv_spec::NodeId::none(), row, std::to_string(static_cast<int>(align))});
}

void Mock::attach_refresh(Handle& view, qiv_spec::NodeId) { record("attach_refresh", view); }

// Replaces the whole drawing, and the log entry's index holds the number of operations.
void Mock::replay(Handle& canvas, const std::vector<qiv_spec::DrawOp>& ops, Size) {
  canvas->drawing = ops;
  record({"replay", canvas->node, qiv_spec::NodeId::none(), ops.size(), {}});
}

void Mock::set_app_menu(const std::vector<qiv_spec::MenuItem>& items) {
  app_menu_ = items;
  record(Op{"set_app_menu"});
}

void Mock::set_context_menu(Handle& view, const std::vector<qiv_spec::MenuItem>& items) {
  view->context_menu = items;
  record("set_context_menu", view);
}

void Mock::set_context_menu_fn(Handle& view, qiv_spec::NodeId, qiv_spec::MenuAtFn fn) {
  view->context_menu_fn = std::move(fn);
  record("set_context_menu_fn", view);
}

void Mock::set_button_menu(Handle& view, qiv_spec::MenuFn fn) {
  view->button_menu = std::move(fn);
  record("set_button_menu", view);
}

void Mock::set_dock_menu(const std::vector<qiv_spec::MenuItem>& items) {
  dock_menu_ = items;
  record(Op{"set_dock_menu"});
}

void Mock::set_status_items(const std::vector<qiv_spec::StatusItemSpec>& items) {
  status_items_ = items;
  record(Op{"set_status_items"});
}

// The call is logged even for a window without a toolbar, where the patch then has no effect.
void Mock::update_toolbar(Handle& root, const qiv_spec::ToolbarPatch& patch) {
  record("update_toolbar", root, patch.id);
  auto it = toolbars_.find(root->node.raw());
  if (it == toolbars_.end()) return;
  patch.apply_to(it->second.items);
  it->second.patches.push_back(patch);
}

// Applies the edits in order and creates the toolbar on first use. Returns false, with nothing
// logged, when the window is unknown or closed.
bool Mock::edit_toolbar(Handle& root, const std::vector<qiv_spec::ToolbarOp>& ops) {
  auto it = windows_.find(root->node.raw());
  if (it == windows_.end() || !it->second.open) return false;
  record("edit_toolbar", root);
  auto found = toolbars_.find(root->node.raw());
  if (found == toolbars_.end()) {
    found = toolbars_.emplace(root->node.raw(), MockToolbar{}).first;
    found->second.identifier = "qiv.toolbar." + std::to_string(next_toolbar_++);
  }
  for (const auto& op : ops) op.apply_to(found->second.items);
  found->second.edits.push_back(ops);
  // A toolbar left without items is removed along with its edit history, so a later edit starts a
  // new one with another identifier.
  if (found->second.items.empty()) toolbars_.erase(found);
  return true;
}

// Tells whether the toolbar has a search item; no focus state changes.
bool Mock::focus_toolbar_search(Handle& root) {
  record("focus_toolbar_search", root);
  const MockToolbar* bar = toolbar(root->node);
  return bar && std::any_of(bar->items.begin(), bar->items.end(), [](const qiv_spec::ToolbarItem& i) {
           return std::holds_alternative<qiv_spec::ToolbarSearch>(i.kind);
         });
}

const MockToolbar* Mock::toolbar(qiv_spec::NodeId root) const {
  auto it = toolbars_.find(root.raw());
  return it == toolbars_.end() ? nullptr : &it->second;
}

// ---- popovers and presentation

bool Mock::open_popover(Handle& anchor, Handle& content, qiv_spec::NodeId, double width, double height) {
  // A popover's content starts at its own origin, since it is placed apart from the anchor's tree.
  content->frame = qiv_geometry::Rect::from_xywh(0, 0, width, height);
  content->presented = true;
  record({"open_popover", anchor->node, content->node, 0, {}});
  return true;
}

void Mock::resize_popover(Handle& content, Size size) {
  content->frame.size = size;
  record("resize_popover", content);
}

void Mock::close_popover(Handle& content) {
  content->presented = false;
  record("close_popover", content);
}

// Stays pending until answer_presentation or dismiss removes it. Using an id again replaces the
// earlier entry.
void Mock::present(qiv_spec::NodeId node, std::uint64_t id, const qiv_spec::PresentSpec& spec) {
  presentations_[id] = {id, node, spec};
  Op op{"present", node};
  op.index = id;
  record(std::move(op));
}

std::vector<Mock::Presentation> Mock::pending_presentations() const {
  std::vector<Presentation> out;
  for (const auto& [id, p] : presentations_) out.push_back(p);
  return out;
}

std::optional<Mock::Presentation> Mock::presentation(std::uint64_t id) const {
  auto it = presentations_.find(id);
  if (it == presentations_.end()) return std::nullopt;
  return it->second;
}

// Plays the user's answer. The entry is removed first, so a second answer to the same id returns
// false, and the event arrives when posted tasks next run.
bool Mock::answer_presentation(std::uint64_t id, qiv_spec::PresentResult result) {
  auto it = presentations_.find(id);
  if (it == presentations_.end()) return false;
  presentations_.erase(it);
  deliver_later(qiv_spec::NodeId::none(), ev::Presented{id, std::move(result)});
  return true;
}

void Mock::dismiss(qiv_spec::NodeId node, std::uint64_t id) {
  Op op{"dismiss", node};
  op.index = id;
  record(std::move(op));
  // The engine has already resolved what it dismisses: no answer follows.
  presentations_.erase(id);
}

void Mock::set_presented(Handle& view, bool presented) {
  view->presented = presented;
  record("set_presented", view, presented ? "shown" : "hidden");
}

void Mock::show_toast(Handle& anchor, std::string_view text) {
  // Toasts and announcements share one list, in the order they were made.
  announcements_.emplace_back(text);
  record("show_toast", anchor, std::string(text));
}

void Mock::announce(std::string_view text, bool urgent) {
  announcements_.emplace_back(text);
  Op op{"announce"};
  op.text = std::string(text);
  op.index = urgent ? 1 : 0;
  record(std::move(op));
}

void Mock::share(const qiv_spec::ShareRequest&, qiv_spec::NodeId anchor) { record(Op{"share", anchor}); }

// ---- windows and the application

Mock::Handle Mock::open_window(qiv_spec::NodeId root, const qiv_spec::WindowOptions& options, bool secondary) {
  // The content goes through realize like other nodes, so the log shows "realize" before
  // "open_window" and view(root) finds it.
  auto content = realize(root, "qiv.container", {}, {});
  content->frame = qiv_geometry::Rect::from_xywh(0, 0, options.size.width, options.size.height);
  MockWindow w;
  w.root = root;
  w.options = options;
  w.title = options.title;
  w.secondary = secondary;
  w.frame = qiv_geometry::Rect::from_xywh(0, 0, options.size.width, options.size.height);
  w.content = content;
  windows_[root.raw()] = std::move(w);
  // New windows join at the back; focus_window is what brings one to the front.
  window_order_.push_back(root);
  record(Op{"open_window", root, qiv_spec::NodeId::none(), secondary ? 1u : 0u, options.title});
  return content;
}

const MockWindow* Mock::window(qiv_spec::NodeId root) const {
  auto it = windows_.find(root.raw());
  return it == windows_.end() ? nullptr : &it->second;
}

// The record stays in the table with open set to false, so window() can still inspect it while
// window_frame reports nothing.
void Mock::close_window(qiv_spec::NodeId root) {
  auto it = windows_.find(root.raw());
  if (it == windows_.end()) return;
  it->second.open = false;
  std::erase(window_order_, root);
  record(Op{"close_window", root});
}

void Mock::focus_window(qiv_spec::NodeId root) {
  if (!windows_.contains(root.raw())) return;
  std::erase(window_order_, root);
  window_order_.insert(window_order_.begin(), root);
  record(Op{"focus_window", root});
}

// Every property is kept in applied, in order of arrival; state, visibility and geometry also
// change the window. The log entry's index is the position of the property's type in the variant.
void Mock::apply_window(qiv_spec::NodeId root, const qiv_spec::WindowProp& prop) {
  auto it = windows_.find(root.raw());
  if (it == windows_.end()) return;
  auto& w = it->second;
  w.applied.push_back(prop);
  if (const auto* s = std::get_if<qiv_spec::window_prop::State>(&prop)) w.state = s->state;
  if (const auto* v = std::get_if<qiv_spec::window_prop::Visible>(&prop)) w.visible = v->on;
  if (const auto* g = std::get_if<qiv_spec::window_prop::Geometry>(&prop)) {
    // Size and position are separate options, so a patch with one leaves the other as it was.
    if (g->size) w.frame.size = *g->size;
    if (g->top_left) w.frame.origin = *g->top_left;
  }
  record({"apply_window", root, qiv_spec::NodeId::none(), prop.index(), {}});
}

void Mock::set_window_title(qiv_spec::NodeId root, std::string_view title) {
  auto it = windows_.find(root.raw());
  if (it == windows_.end()) return;
  it->second.title = std::string(title);
  record(Op{"set_window_title", root, qiv_spec::NodeId::none(), 0, std::string(title)});
}

std::optional<qiv_geometry::Rect> Mock::window_frame(qiv_spec::NodeId root) {
  auto it = windows_.find(root.raw());
  if (it == windows_.end() || !it->second.open) return std::nullopt;
  return it->second.frame;
}

// Resizes the window and its content together, with the position unchanged.
void Mock::fit_window(qiv_spec::NodeId root, Size size) {
  auto it = windows_.find(root.raw());
  if (it == windows_.end()) return;
  it->second.frame.size = size;
  if (it->second.content) it->second.content->frame.size = size;
  record(Op{"fit_window", root});
}

void Mock::group_windows(std::span<const qiv_spec::NodeId> roots) {
  std::vector<qiv_spec::NodeId> group;
  for (auto r : roots)
    if (windows_.contains(r.raw())) group.push_back(r);
  // A window belongs to one group at a time. With a group [a, b, c], grouping b and d leaves [a,
  // c] and adds [b, d].
  for (auto& g : tab_groups_) std::erase_if(g, [&](qiv_spec::NodeId n) { return std::find(group.begin(), group.end(), n) != group.end(); });
  tab_groups_.push_back(group);
  record(Op{"group_windows"});
}

// A known window outside any group is its own single tab; an unknown one gives an empty list.
std::vector<qiv_spec::NodeId> Mock::window_tab_order(qiv_spec::NodeId root) {
  for (const auto& g : tab_groups_)
    if (std::find(g.begin(), g.end(), root) != g.end()) return g;
  if (windows_.contains(root.raw())) return {root};
  return {};
}

// Reports whether the kind has a sidebar to toggle; nothing on the view changes.
bool Mock::toggle_sidebar(Handle& view) {
  record("toggle_sidebar", view);
  return view->kind == "qiv.nav" || view->kind == "qiv.split";
}

void Mock::set_appearance(std::uint8_t appearance) {
  // 1 selects dark, 2 keeps the present setting, and other values select light.
  if (appearance != 2) dark_ = appearance == 1;
  record({"set_appearance", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), appearance, {}});
}

qiv_geometry::Color Mock::system_color(qiv_spec::SystemColorRole role) {
  // A fixed palette: grey levels by role, inverted in dark mode.
  double level = static_cast<double>(static_cast<int>(role) % 10) / 10.0;
  // A role with level 0.3 reads 0.7 in dark mode.
  if (dark_) level = 1 - level;
  return {level, level, level, 1};
}

void Mock::set_app_badge(const qiv_spec::AppBadge& badge) {
  badge_ = badge;
  record(Op{"set_app_badge"});
}
void Mock::set_app_progress(std::optional<double> fraction) {
  app_progress_ = fraction;
  record(Op{"set_app_progress"});
}
void Mock::set_dock_visible(bool) { record(Op{"set_dock_visible"}); }
void Mock::set_keep_running(bool keep) {
  keep_running_ = keep;
  record({"set_keep_running", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), keep ? 1u : 0u, {}});
}
void Mock::set_launcher_shortcuts(const std::vector<qiv_spec::LauncherShortcut>& shortcuts) {
  launcher_shortcuts_ = shortcuts;
  record(Op{"set_launcher_shortcuts"});
}

void Mock::quit_app() {
  {
    // Set under the lock that the run loop holds while checking its wake condition, so the notify
    // cannot fall between that check and the wait.
    std::lock_guard guard(task_lock_);
    quit_ = true;
  }
  task_posted_.notify_all();
  record(Op{"quit_app"});
}

void Mock::open_url(std::string_view url) {
  opened_urls_.emplace_back(url);
  Op op{"open_url"};
  op.text = std::string(url);
  record(std::move(op));
}

void Mock::open_url_with_application(std::string_view url, std::string_view application,
                                     const qiv_spec::OpenUrlOptions&) {
  opened_urls_.emplace_back(url);
  Op op{"open_url_with_application"};
  // The log entry carries the application, while the address goes to opened_urls_.
  op.text = std::string(application);
  record(std::move(op));
}

std::vector<qiv_spec::Application> Mock::application_handlers(std::string_view) {
  auto apps = handlers_;
  // std::unique removes neighbours only, so the copy is sorted first; handlers_ keeps its own
  // order.
  std::sort(apps.begin(), apps.end());
  apps.erase(std::unique(apps.begin(), apps.end()), apps.end());
  return apps;
}

void Mock::set_edit_state(const qiv_spec::EditState& state) {
  edit_state_ = state;
  record(Op{"set_edit_state"});
}

void Mock::set_undo_state(std::string_view, std::string_view, bool, bool) { record(Op{"set_undo_state"}); }

void Mock::defer_system_gestures(qiv_spec::Edges edges) {
  deferred_edges_ = edges;
  record({"defer_system_gestures", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), edges.bits, {}});
}

void Mock::set_status_bar_hidden(bool hidden) {
  status_bar_hidden_ = hidden;
  record(Op{"set_status_bar_hidden"});
}

// ---- images

void Mock::decode_image(std::uint64_t request, qiv_spec::BitmapId bitmap, qiv_spec::SharedBytes bytes) {
  record({"decode_image", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), request, {}});
  ev::ImageDecoded result;
  result.request = request;
  // Missing bytes become an empty span, so the checks below can run without a null case.
  std::span<const std::uint8_t> data = bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>{};
  auto format = qiv_spec::image_format::sniff(data);
  auto pixels = qiv_spec::image_format::dimensions(data);
  // Both the format and the size must be readable from the data. On failure the bitmap is not
  // registered, and image_info has nothing for it.
  if (!format || !pixels) {
    result.result = std::unexpected(qiv_spec::ImageError::Undecodable);
  } else {
    qiv_spec::BitmapInfo info;
    info.pixels = *pixels;
    info.format = format;
    // Assumed from the format, without looking at the pixels: a PNG counts as having alpha even
    // when it is opaque.
    info.has_alpha = *format == qiv_spec::ImageFormat::Png;
    bitmaps_[bitmap.raw] = info;
    result.result = info;
  }
  deliver_image(std::move(result));
}

std::vector<qiv_spec::ImageFormat> Mock::encode_formats() { return {qiv_spec::ImageFormat::Png}; }

std::optional<qiv_spec::BitmapInfo> Mock::image_info(qiv_spec::BitmapId bitmap) {
  auto it = bitmaps_.find(bitmap.raw);
  if (it == bitmaps_.end()) return std::nullopt;
  return it->second;
}

// Known bitmaps have default properties; nothing is read from the image.
std::optional<qiv_spec::ImageProperties> Mock::image_properties(qiv_spec::BitmapId bitmap) {
  if (!bitmaps_.contains(bitmap.raw)) return std::nullopt;
  return qiv_spec::ImageProperties{};
}

// Forgets both the description and any rendered pixels. Releasing an unknown bitmap changes
// nothing but is still logged.
void Mock::release_image(qiv_spec::BitmapId bitmap) {
  bitmaps_.erase(bitmap.raw);
  bitmap_pixels_.erase(bitmap.raw);
  record({"release_image", qiv_spec::NodeId::none(), qiv_spec::NodeId::none(), static_cast<std::size_t>(bitmap.raw), {}});
}

qiv_spec::NativeSnapshot Mock::read_native(Handle& view) {
  qiv_spec::NativeSnapshot s;
  s.identifier = view->a11y.identifier.value_or("");
  s.role = view->kind;
  // The accessibility label wins over the shown text; with neither, the label is empty.
  s.label = view->a11y.label.value_or(view->text.value_or(""));
  s.value = view->a11y.value.value_or("");
  s.title = view->text.value_or("");
  s.enabled = view->enabled;
  s.focused = view->focused;
  s.selected = view->a11y.selected;
  s.expanded = view->a11y.expanded;
  // Taken from read_displayed so that the frame is in window coordinates, not relative to the
  // parent.
  s.frame = read_displayed(view).frame;
  return s;
}

// Takes the first window in order that is open and has children, which is the one focused last if
// it qualifies. With none, the result is an error text.
qiv_spec::SnapshotResult Mock::snapshot_window() {
  for (auto root : window_order_) {
    auto it = windows_.find(root.raw());
    if (it != windows_.end() && it->second.open && it->second.content && !it->second.content->children.empty())
      return snapshot(*it->second.content);
  }
  return std::unexpected(std::string("no window content"));
}

qiv_spec::SnapshotResult Mock::snapshot_window_chrome() { return snapshot_window(); }

qiv_spec::SnapshotResult Mock::snapshot_window_of(Handle& view) { return snapshot(*view); }

}  // namespace qiv_toolkit_mock
