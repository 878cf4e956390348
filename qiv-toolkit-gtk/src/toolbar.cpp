// Window toolbars: one QivToolbarRow per window, in the window's vertical box between the menu
// bar and the content (a title bar cannot be set on a window that is already shown).
//
// Sections: the row record · building items · events · the row widget (regions, overflow) ·
// the overflow menu · edits and patches.
//
// Regions: start holds Leading and Automatic items, centre Center, end Trailing, Primary,
// Secondary (and unknown placements); the flat list the engine edits keeps its order inside
// each region. A row too narrow for its items shrinks the search fields first, then hides its
// last items (child-visible off) behind a "view-more-symbolic" menu button whose menu, rebuilt
// in an idle, sends the same events. States the engine sets go in with the item's handlers
// blocked, so nothing is echoed back.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "image_views.hpp"
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_spec/asset_resolution.hpp"
#include "qiv_spec/symbol.hpp"
#include "toolbar_row.hpp"

namespace qiv_toolkit_gtk {

using qiv_spec::ToolbarItem;
using qiv_spec::ToolbarValue;

namespace {

constexpr int kSpacing = 6;
constexpr int kSegmentWidth = 44, kSegmentHeight = 24;
constexpr int kSpaceWidth = 16;
// In microseconds, so 120 ms. Each toolbar edit moves the settle deadline this far past the
// current time, and ui_idle answers false until then.
constexpr gint64 kSettleUs = 120'000;

enum class Region : std::uint8_t { Start, Centre, End };

Region region_of(qiv_spec::ToolbarPlacement p) {
  // Switches on the raw number, so a placement value without a case of its own still lands in a
  // region, the end one, instead of being lost.
  switch (static_cast<std::uint8_t>(p)) {
    case 0:
    case 1: return Region::Start;
    case 3: return Region::Centre;
    default: return Region::End;
  }
}

}  // namespace

// ---- the row record

struct ToolbarRow;

// One item and the widget that shows it. Its address is the user data of the widget's signal
// handlers, so it lives behind a unique_ptr: the row's vector can grow or reorder without moving
// it.
struct RowItem {
  ToolbarRow* row = nullptr;
  ToolbarItem item;
  GtkWidget* widget = nullptr;        // the row's child
  std::vector<GtkWidget*> segments;   // segmented: the buttons in order
  // Each handler is paired with the widget it sits on, because a segmented item connects to its
  // buttons and not to the row's child. quietly and destroy_widget both walk this list, so a
  // handler left out of it would echo the engine's own changes and outlive the item.
  std::vector<std::pair<GtkWidget*, gulong>> handlers;
  std::string last_sent;              // search: the text last sent as changed
  bool hidden = false;                // in the overflow menu

  // Runs f with the item's handlers blocked: what the engine sets is not reported back.
  template <class F>
  void quietly(F&& f) {
    // GTK emits these signals while the setter runs, so blocking around f is enough. GLib counts
    // blocks, so calls may nest: apply_toolbar_patch runs select_segment, which blocks again,
    // inside its own quiet section.
    for (auto [w, h] : handlers) g_signal_handler_block(w, h);
    std::forward<F>(f)();
    for (auto [w, h] : handlers) g_signal_handler_unblock(w, h);
  }
};

// The record behind one row widget. The widget's data, the idle callback and the overflow actions
// hold its plain address, so it must stay at one place in memory and be freed only after the
// widget has let go of it.
struct ToolbarRow {
  Gtk* gtk = nullptr;
  qiv_spec::NodeId key = qiv_spec::NodeId::none();   // the window record's key
  qiv_spec::NodeId root = qiv_spec::NodeId::none();  // the engine's root node of the window
  GtkWidget* widget = nullptr;
  GtkWidget* overflow = nullptr;
  std::vector<std::unique_ptr<RowItem>> items;
  std::vector<std::string> overflow_ids;  // what the overflow menu's actions stand for
  guint menu_idle = 0;
  // Set when the widget is disposed. From then on nothing is sent to the engine and no menu
  // rebuild is queued.
  bool dead = false;

  // A linear search by id. Inserting an id that is already in the row is refused, so the first
  // match is the item meant.
  RowItem* find(std::string_view id) {
    auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i->item.id == id; });
    return it == items.end() ? nullptr : it->get();
  }
  // The item an overflow menu action ("item-<index>") stands for, if the index is current.
  const std::string* overflow_id(GSimpleAction* action) const {
    // Skips the five characters of "item-", so "item-3" gives index 3. The names come from
    // overflow_menu, and another name format there has to be matched here.
    std::string_view name = g_action_get_name(G_ACTION(action));
    std::size_t index = std::stoul(std::string(name.substr(5)));
    return index < overflow_ids.size() ? &overflow_ids[index] : nullptr;
  }
  void send(qiv_spec::Event event) const {
    if (!dead) gtk->emit(root, std::move(event));
  }
  void send_input(const std::string& id, ToolbarValue value) const {
    send(qiv_spec::ev::ToolbarInput{id, std::move(value)});
  }
  void send_action(std::uint64_t action) const {
    // Action 0 stands for no action and sends nothing. Actions go out under NodeId::none(), unlike
    // the toolbar's input events, which carry the window's root node.
    if (action != 0 && !dead) gtk->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Action{action});
  }
};

struct QivToolbarRow {
  GtkWidget parent_instance;
};
struct QivToolbarRowClass {
  GtkWidgetClass parent_class;
};

// Declares the static class_init and init functions in this namespace, which is why their
// definitions further down stand outside the unnamed namespace. Inside it they would be different
// functions and the declared ones would have no body.
G_DEFINE_TYPE(QivToolbarRow, qiv_toolbar_row, GTK_TYPE_WIDGET)

namespace {

// ---- building items

// A symbol's Adwaita icon, or an image file of the application admitted as any picture is.
GtkWidget* icon_widget(const std::optional<qiv_spec::Icon>& icon) {
  if (!icon) return nullptr;
  // A name that is a known symbol is taken as one whatever its source says, so a file of the same
  // name is not looked up. A symbol source with an unknown name gives no icon and does not fall
  // back to a file.
  if (icon->source == qiv_spec::Icon::Source::Symbol || qiv_spec::symbol_from_name(icon->name)) {
    auto symbol = qiv_spec::symbol_from_name(icon->name);
    if (!symbol) return nullptr;
    std::string_view name = qiv_spec::symbol_info(*symbol).gtk_icon;
    return name.empty() ? nullptr : gtk_image_new_from_icon_name(std::string(name).c_str());
  }
  auto path = qiv_spec::resolve_image_file(icon->name);
  if (!path) return nullptr;
  // Twice the icon size, so the picture stays sharp at scale 2.
  GdkTexture* texture = admitted_icon_texture(*path, 32);
  if (!texture) return nullptr;
  GtkWidget* image = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
  // The image holds its own reference to the texture, so the one obtained above is dropped.
  g_object_unref(texture);
  return image;
}

// The face of a button: its icon when one resolves, else its label.
void set_face(GtkWidget* button, const ToolbarItem& item) {
  if (GtkWidget* image = icon_widget(item.icon)) {
    gtk_button_set_child(GTK_BUTTON(button), image);
    // A button that shows only a picture has no text for assistive technology to read, so the
    // label is handed over as an accessible property. In the other branch the visible label does
    // that work.
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, item.label.c_str(), -1);
  } else {
    gtk_button_set_label(GTK_BUTTON(button), item.label.c_str());
  }
}

void set_common(RowItem& ri) {
  const ToolbarItem& item = ri.item;
  // The label stands in only when the item has no tool tip at all. A tool tip that is present but
  // empty stays empty, and then no tip is shown.
  const std::string& tip = item.tool_tip ? *item.tool_tip : item.label;
  gtk_widget_set_tooltip_text(ri.widget, tip.empty() ? nullptr : tip.c_str());
  gtk_widget_set_sensitive(ri.widget, item.enabled);
  gtk_widget_set_name(ri.widget, item.id.c_str());
}

template <class F>
void connect(RowItem& ri, GtkWidget* w, const char* signal, F callback) {
  // Passes the RowItem itself as user data, so it must outlive the connection; destroy_widget
  // disconnects before the item goes. Callbacks are written with a leading + to turn the lambda
  // into the plain function pointer that G_CALLBACK can cast.
  gulong h = g_signal_connect(w, signal, G_CALLBACK(callback), &ri);
  ri.handlers.emplace_back(w, h);
}

void select_segment(RowItem& ri, std::uint64_t index) {
  // Setting a button active also switches off its group's former one, and both changes emit
  // "toggled", so the whole loop runs with the handlers blocked. The caller stores the index in
  // the record where that is needed.
  ri.quietly([&] {
    for (std::size_t i = 0; i < ri.segments.size(); ++i)
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ri.segments[i]), i == index);
  });
}

// A search field's text as the user left it: sent when it differs from the last text sent.
void send_search_text(RowItem& ri) {
  std::string text = gtk_editable_get_text(GTK_EDITABLE(ri.widget));
  if (text == ri.last_sent) return;
  // Stored before the event goes out, so that a search text the engine sets while handling it is
  // not overwritten afterwards with the older one.
  ri.last_sent = text;
  ri.row->send_input(ri.item.id, ToolbarValue::text_changed(text));
}

// Makes the widget for ri.item, which must be filled in first, and leaves it without a parent for
// the caller to seat. Starting values are set before the handlers are connected, or with them
// blocked, so building an item sends no events.
void build_widget(RowItem& ri) {
  const ToolbarItem& item = ri.item;
  GtkWidget* w = nullptr;
  std::visit(
      [&](const auto& kind) {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, qiv_spec::ToolbarButton>) {
          w = gtk_button_new();
          gtk_button_set_has_frame(GTK_BUTTON(w), FALSE);
          set_face(w, item);
          ri.widget = w;
          connect(ri, w, "clicked", +[](GtkButton*, gpointer data) {
            qiv_process::guard([&] {
              auto* r = static_cast<RowItem*>(data);
              // Reads the action from the record at the time of the click, so a patched item needs
              // no new handler.
              r->row->send_action(r->item.action);
            });
          });
        } else if constexpr (std::is_same_v<K, qiv_spec::ToolbarToggle>) {
          w = gtk_toggle_button_new();
          gtk_button_set_has_frame(GTK_BUTTON(w), FALSE);
          set_face(w, item);
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), kind.on);
          ri.widget = w;
          connect(ri, w, "toggled", +[](GtkToggleButton* b, gpointer data) {
            qiv_process::guard([&] {
              auto* r = static_cast<RowItem*>(data);
              bool on = gtk_toggle_button_get_active(b);
              // The record follows the user's change, so an overflow menu built later starts from
              // the state the button really has.
              std::get<qiv_spec::ToolbarToggle>(r->item.kind).on = on;
              r->row->send_input(r->item.id, ToolbarValue::toggle(on));
            });
          });
        } else if constexpr (std::is_same_v<K, qiv_spec::ToolbarMenu>) {
          w = gtk_menu_button_new();
          gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(w), FALSE);
          if (GtkWidget* image = icon_widget(item.icon)) {
            gtk_menu_button_set_child(GTK_MENU_BUTTON(w), image);
            gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL, item.label.c_str(), -1);
          } else {
            gtk_menu_button_set_label(GTK_MENU_BUTTON(w), item.label.c_str());
          }
          GMenu* model = build_menu(kind.items, w);
          gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(w), G_MENU_MODEL(model));
          // The menu button keeps its own reference to the model.
          g_object_unref(model);
          ri.widget = w;
        } else if constexpr (std::is_same_v<K, qiv_spec::ToolbarSearch>) {
          w = gtk_search_entry_new();
          gtk_editable_set_text(GTK_EDITABLE(w), kind.text.c_str());
          g_object_set(w, "placeholder-text", kind.placeholder.c_str(), nullptr);
          gtk_accessible_update_property(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                         (item.label.empty() ? kind.placeholder : item.label).c_str(), -1);
          // Seeds the comparison in send_search_text. With a starting text of "cat", pressing
          // Enter at once sends only the submission, while typing an "s" first sends "cats" as
          // changed and Enter then sends it as submitted.
          ri.last_sent = kind.text;
          ri.widget = w;
          // GtkEditable's own "changed", not the delayed "search-changed": every edit counts.
          connect(ri, w, "changed", +[](GtkEditable*, gpointer data) {
            qiv_process::guard([&] { send_search_text(*static_cast<RowItem*>(data)); });
          });
          connect(ri, w, "activate", +[](GtkSearchEntry* e, gpointer data) {
            qiv_process::guard([&] {
              auto* r = static_cast<RowItem*>(data);
              // Any text not yet reported goes out first, so the engine sees the change before the
              // submission. When "changed" has already sent it, this call does nothing.
              send_search_text(*r);
              r->row->send_input(r->item.id, ToolbarValue::text_submitted(gtk_editable_get_text(GTK_EDITABLE(e))));
            });
          });
        } else if constexpr (std::is_same_v<K, qiv_spec::ToolbarSegmented>) {
          w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
          gtk_widget_add_css_class(w, "linked");
          GtkWidget* first = nullptr;
          ri.widget = w;
          for (const auto& seg : kind.segments) {
            GtkWidget* b = gtk_toggle_button_new();
            if (GtkWidget* image = icon_widget(seg.icon)) {
              gtk_button_set_child(GTK_BUTTON(b), image);
              gtk_accessible_update_property(GTK_ACCESSIBLE(b), GTK_ACCESSIBLE_PROPERTY_LABEL, seg.label.c_str(), -1);
            } else {
              gtk_button_set_label(GTK_BUTTON(b), seg.label.c_str());
            }
            gtk_widget_set_tooltip_text(b, seg.label.empty() ? nullptr : seg.label.c_str());
            gtk_widget_set_size_request(b, kSegmentWidth, kSegmentHeight);
            // Every later button joins the first one's group, which makes them exclusive: pressing
            // one releases the other.
            if (first) gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(b), GTK_TOGGLE_BUTTON(first));
            else first = b;
            gtk_box_append(GTK_BOX(w), b);
            ri.segments.push_back(b);
            connect(ri, b, "toggled", +[](GtkToggleButton* b, gpointer data) {
              qiv_process::guard([&] {
                auto* r = static_cast<RowItem*>(data);
                // A change of segment emits "toggled" twice, once for the button released and once
                // for the one pressed. Only the second is reported: going from segment 0 to 2
                // sends a single segment(2).
                if (!gtk_toggle_button_get_active(b)) return;
                auto at = std::find(r->segments.begin(), r->segments.end(), GTK_WIDGET(b));
                // The position in segments is the index the engine knows. The button is in the
                // list before its handler is connected, so the search finds it.
                auto index = static_cast<std::uint64_t>(at - r->segments.begin());
                std::get<qiv_spec::ToolbarSegmented>(r->item.kind).selected = index;
                r->row->send_input(r->item.id, ToolbarValue::segment(index));
              });
            });
          }
          select_segment(ri, kind.selected);  // an index past the end selects none
        } else if constexpr (std::is_same_v<K, qiv_spec::ToolbarLabel>) {
          w = gtk_label_new(item.label.c_str());
          ri.widget = w;
        } else {
          w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
          // Item kinds without a branch above become an empty box of fixed width; -1 leaves its
          // height to GTK.
          gtk_widget_set_size_request(w, kSpaceWidth, -1);
          ri.widget = w;
        }
      },
      item.kind);
  set_common(ri);
}

void destroy_widget(RowItem& ri) {
  // Handlers go first, while their widgets are certainly alive, since unparenting may free the
  // widget and the segment buttons inside it. The lists and the pointer are then emptied, so a
  // second call does nothing.
  for (auto [w, h] : ri.handlers) g_signal_handler_disconnect(w, h);
  ri.handlers.clear();
  ri.segments.clear();
  if (ri.widget) gtk_widget_unparent(ri.widget);
  ri.widget = nullptr;
}

void queue_menu(ToolbarRow& row);

// ---- the row widget

ToolbarRow* row_of(GtkWidget* widget) {
  // Null until make_toolbar_row attaches the record, which happens after the widget is
  // constructed. The measure, allocate and dispose functions therefore all check for it.
  return static_cast<ToolbarRow*>(g_object_get_data(G_OBJECT(widget), "qiv-toolbar-row"));
}

int natural_width(GtkWidget* w, int* minimum = nullptr) {
  int min = 0, nat = 0;
  gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, &min, &nat, nullptr, nullptr);
  if (minimum) *minimum = min;
  return nat;
}

void row_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural, int* min_baseline,
                 int* nat_baseline) {
  *minimum = *natural = 0;
  *min_baseline = *nat_baseline = -1;
  ToolbarRow* row = row_of(widget);
  if (!row) return;
  if (orientation == GTK_ORIENTATION_HORIZONTAL) {
    // Narrower than its items it overflows: the overflow button is all it needs.
    int total = 0, n = 0;
    // Items now in the overflow menu count too, so the row keeps asking for the width that would
    // bring them back. Items of 40, 60 and 30 give a natural width of 130 plus two gaps of 6, that
    // is 142.
    for (const auto& ri : row->items) {
      total += natural_width(ri->widget);
      ++n;
    }
    *natural = total + std::max(0, n - 1) * kSpacing;
    *minimum = natural_width(row->overflow);
    return;
  }
  int height = 0;
  // Walks all children, including the overflow button and the hidden items, so the row keeps its
  // height when items move into or out of the menu.
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    int min = 0, nat = 0;
    gtk_widget_measure(c, GTK_ORIENTATION_VERTICAL, -1, &min, &nat, nullptr, nullptr);
    height = std::max(height, nat);
  }
  *minimum = *natural = height;
}

void place(GtkWidget* child, int x, int width, int row_width, int row_height, bool rtl) {
  int min = 0, nat = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &min, &nat, nullptr, nullptr);
  int h = std::min(std::max(min, nat), row_height);
  // Callers count x from the leading edge and the mirroring happens only here. In a right-to-left
  // row 400 wide, a child 50 wide at x 10 is placed at 400 − 10 − 50 = 340.
  int left = rtl ? row_width - x - width : x;
  GtkAllocation a{left, (row_height - h) / 2, width, h};
  gtk_widget_size_allocate(child, &a, -1);
}

void row_allocate(GtkWidget* widget, int width, int height, int) {
  ToolbarRow* row = row_of(widget);
  if (!row) return;
  const std::size_t n = row->items.size();
  std::vector<int> w(n), min(n);
  int total = 0;
  for (std::size_t i = 0; i < n; ++i) total += (w[i] = natural_width(row->items[i]->widget, &min[i]));
  // Width of the first `shown` items with their gaps, plus the overflow button and its gap if
  // asked for. Widths 40, 60 and 30 with a button of 34 need 130 + 3 × 6 + 34 = 182. With no items
  // the gap count could be negative, hence the max.
  auto needed = [&](std::size_t shown, bool overflow) {
    int sum = 0;
    for (std::size_t i = 0; i < shown; ++i) sum += w[i];
    int gaps = static_cast<int>(shown) - 1 + (overflow ? 1 : 0);
    return sum + std::max(0, gaps) * kSpacing + (overflow ? natural_width(row->overflow) : 0);
  };
  (void)total;
  // Search fields give up their room first, then the last items go to the overflow menu.
  for (std::size_t i = n; i-- > 0 && needed(n, false) > width;)
    if (std::holds_alternative<qiv_spec::ToolbarSearch>(row->items[i]->item.kind))
      w[i] = std::max(min[i], w[i] - (needed(n, false) - width));
  // By now the search fields, last one first, have given up what the row lacks but not gone below
  // their minimum: in a row 50 too narrow, a field of 200 with minimum 80 becomes 150.
  std::size_t shown = n;
  // The button's width counts only once something must be hidden. Three items of 100 need 312 in a
  // row of 280; with a button of 30, three need 348 and two need 242, so two stay.
  if (needed(n, false) > width)
    while (shown > 0 && needed(shown, true) > width) --shown;
  bool changed = false;
  for (std::size_t i = 0; i < n; ++i) {
    // Hiding goes by the flat order and ignores regions, so a leading item listed last is hidden
    // before a trailing one listed first.
    bool hide = i >= shown;
    // Only a real change of visibility leads to a menu rebuild, so ordinary resizing leaves the
    // menu as it is.
    changed |= row->items[i]->hidden != hide;
    row->items[i]->hidden = hide;
    gtk_widget_set_child_visible(row->items[i]->widget, !hide);
  }
  const bool overflow = shown < n;
  gtk_widget_set_child_visible(row->overflow, overflow);
  const bool rtl = gtk_widget_get_direction(widget) == GTK_TEXT_DIR_RTL;
  // Start items from the leading edge; end items, then the overflow button, at the trailing one.
  int x = 0;
  for (std::size_t i = 0; i < shown; ++i) {
    if (region_of(row->items[i]->item.placement) != Region::Start) continue;
    place(row->items[i]->widget, x, w[i], width, height, rtl);
    x += w[i] + kSpacing;
  }
  // Includes the gap after the last start item, so centre items pushed against this edge still
  // keep their distance.
  const int start_end = x;
  int right = width;
  if (overflow) {
    int ow = natural_width(row->overflow);
    right -= ow;
    place(row->overflow, right, ow, width, height, rtl);
    right -= kSpacing;
  }
  int end_width = 0;
  for (std::size_t i = 0; i < shown; ++i)
    if (region_of(row->items[i]->item.placement) == Region::End) end_width += w[i] + kSpacing;
  // end_width counts a gap after every end item, the last included, and adding one back puts that
  // item flush with the edge. For items of 40 and 50 in a row of 400, end_width is 102 and they
  // start at 304 and 350, ending at 400.
  int ex = right - end_width + kSpacing;
  for (std::size_t i = 0; i < shown; ++i) {
    if (region_of(row->items[i]->item.placement) != Region::End) continue;
    place(row->items[i]->widget, ex, w[i], width, height, rtl);
    ex += w[i] + kSpacing;
  }
  const int end_start = right - end_width;
  int centre_width = 0;
  for (std::size_t i = 0; i < shown; ++i)
    if (region_of(row->items[i]->item.placement) == Region::Centre) centre_width += w[i] + kSpacing;
  centre_width = std::max(0, centre_width - kSpacing);
  // Centred in the whole row unless the sides are in the way. With width 400, a centre of 100,
  // start_end 180 and end_start 298, the ideal 150 is raised to 180. The inner max keeps the upper
  // bound from falling below the lower one, which std::clamp does not allow.
  int cx = std::clamp((width - centre_width) / 2, start_end, std::max(start_end, end_start - centre_width));
  for (std::size_t i = 0; i < shown; ++i) {
    if (region_of(row->items[i]->item.placement) != Region::Centre) continue;
    place(row->items[i]->widget, cx, w[i], width, height, rtl);
    cx += w[i] + kSpacing;
  }
  // Only queued, because a new menu model changes a child of this row and the row is in the middle
  // of its layout.
  if (changed) queue_menu(*row);
}

void row_dispose(GObject* object) {
  GtkWidget* widget = GTK_WIDGET(object);
  if (ToolbarRow* row = row_of(widget)) {
    // Marked dead before anything is taken apart, so a signal caused by the teardown cannot reach
    // the engine.
    row->dead = true;
    for (auto& ri : row->items) destroy_widget(*ri);
    // The idle callback holds a plain pointer to the record and must not run after it is freed.
    // GObject may dispose more than once, so the id is zeroed to keep a second pass from removing
    // the source again.
    if (row->menu_idle) g_source_remove(row->menu_idle);
    row->menu_idle = 0;
  }
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
  G_OBJECT_CLASS(qiv_toolbar_row_parent_class)->dispose(object);
}

}  // namespace

static void qiv_toolbar_row_class_init(QivToolbarRowClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = row_dispose;
  GTK_WIDGET_CLASS(klass)->measure = row_measure;
  GTK_WIDGET_CLASS(klass)->size_allocate = row_allocate;
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), GTK_ACCESSIBLE_ROLE_TOOLBAR);
}
static void qiv_toolbar_row_init(QivToolbarRow*) {}

namespace {

// ---- the overflow menu

GMenu* overflow_menu(ToolbarRow& row, GActionMap* actions) {
  GMenu* menu = g_menu_new();
  // The ids are rebuilt together with the actions, because the number in an action's name is an
  // index into this list.
  row.overflow_ids.clear();
  for (const auto& ri : row.items) {
    if (!ri->hidden) continue;
    const ToolbarItem& item = ri->item;
    // The index is the list's size before the id is added, and every hidden item takes one, even a
    // kind that gets no menu entry. With a label and then a button hidden, the button's action is
    // "item-1".
    std::string name = "item-" + std::to_string(row.overflow_ids.size());
    row.overflow_ids.push_back(item.id);
    // The prefix has to match the name under which rebuild_menu inserts the action group.
    std::string detailed = "toolbar." + name;
    auto add_action = [&](GSimpleAction* a) {
      g_simple_action_set_enabled(a, item.enabled);
      g_action_map_add_action(actions, G_ACTION(a));
      // The action map keeps its own reference.
      g_object_unref(a);
    };
    std::string label = escape_mnemonic(item.label);
    if (std::holds_alternative<qiv_spec::ToolbarButton>(item.kind)) {
      GSimpleAction* a = g_simple_action_new(name.c_str(), nullptr);
      g_signal_connect(a, "activate", G_CALLBACK(+[](GSimpleAction* action, GVariant*, gpointer data) {
                         qiv_process::guard([&] {
                           auto* row = static_cast<ToolbarRow*>(data);
                           // Looks the item up by id when the entry is chosen instead of capturing
                           // a RowItem pointer, since the item may have been removed after this
                           // menu was built.
                           const std::string* id = row->overflow_id(action);
                           if (!id) return;
                           if (RowItem* ri = row->find(*id)) row->send_action(ri->item.action);
                         });
                       }),
                       &row);
      add_action(a);
      g_menu_append(menu, label.c_str(), detailed.c_str());
    } else if (const auto* t = std::get_if<qiv_spec::ToolbarToggle>(&item.kind)) {
      // An action with a boolean state and no parameter flips when activated and asks for the new
      // value through "change-state". Connecting to that signal replaces the default behaviour, so
      // the handler has to set the state itself.
      GSimpleAction* a = g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(t->on));
      g_signal_connect(a, "change-state", G_CALLBACK(+[](GSimpleAction* action, GVariant* value, gpointer data) {
                         qiv_process::guard([&] {
                           auto* row = static_cast<ToolbarRow*>(data);
                           const std::string* id = row->overflow_id(action);
                           if (!id) return;
                           g_simple_action_set_state(action, value);
                           RowItem* ri = row->find(*id);
                           if (!ri) return;
                           bool on = g_variant_get_boolean(value);
                           // The hidden button is brought into line without firing its own
                           // handler; the event is sent once, below.
                           ri->quietly([&] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ri->widget), on); });
                           std::get<qiv_spec::ToolbarToggle>(ri->item.kind).on = on;
                           row->send_input(ri->item.id, ToolbarValue::toggle(on));
                         });
                       }),
                       &row);
      add_action(a);
      g_menu_append(menu, label.c_str(), detailed.c_str());
    } else if (const auto* s = std::get_if<qiv_spec::ToolbarSegmented>(&item.kind)) {
      // The parameter and the state have the same type, which makes the entries act as radio
      // choices: the one whose target equals the state is marked. With selected at 1, the second
      // segment's entry is marked.
      GSimpleAction* a = g_simple_action_new_stateful(name.c_str(), G_VARIANT_TYPE_UINT64, g_variant_new_uint64(s->selected));
      g_signal_connect(a, "change-state", G_CALLBACK(+[](GSimpleAction* action, GVariant* value, gpointer data) {
                         qiv_process::guard([&] {
                           auto* row = static_cast<ToolbarRow*>(data);
                           const std::string* id = row->overflow_id(action);
                           if (!id) return;
                           g_simple_action_set_state(action, value);
                           RowItem* ri = row->find(*id);
                           if (!ri) return;
                           std::uint64_t chosen = g_variant_get_uint64(value);
                           select_segment(*ri, chosen);
                           std::get<qiv_spec::ToolbarSegmented>(ri->item.kind).selected = chosen;
                           row->send_input(ri->item.id, ToolbarValue::segment(chosen));
                         });
                       }),
                       &row);
      add_action(a);
      GMenu* choices = g_menu_new();
      for (std::size_t i = 0; i < s->segments.size(); ++i) {
        GMenuItem* mi = g_menu_item_new(escape_mnemonic(s->segments[i].label).c_str(), nullptr);
        g_menu_item_set_action_and_target_value(mi, detailed.c_str(), g_variant_new_uint64(i));
        g_menu_append_item(choices, mi);
        g_object_unref(mi);
      }
      // The segments form a section under the item's label, so the choices stay in the menu itself
      // instead of opening a submenu.
      g_menu_append_section(menu, label.c_str(), G_MENU_MODEL(choices));
      g_object_unref(choices);
    } else if (const auto* m = std::get_if<qiv_spec::ToolbarMenu>(&item.kind)) {
      // Built against the row's widget, because the item's own menu button is hidden while this
      // entry is in use.
      GMenu* sub = build_menu(m->items, row.widget);
      g_menu_append_submenu(menu, label.c_str(), G_MENU_MODEL(sub));
      g_object_unref(sub);
    }
    // A search field cannot be typed into from a menu, and labels and spaces do nothing.
  }
  return menu;
}

void rebuild_menu(ToolbarRow& row) {
  GSimpleActionGroup* group = g_simple_action_group_new();
  GMenu* menu = overflow_menu(row, G_ACTION_MAP(group));
  // Inserting under the same name replaces the previous group, so the actions of the old menu go
  // with it. The group goes in before the model, so the new entries find their actions at once.
  gtk_widget_insert_action_group(row.widget, "toolbar", G_ACTION_GROUP(group));
  g_object_unref(group);
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(row.overflow), G_MENU_MODEL(menu));
  g_object_unref(menu);
}

void queue_menu(ToolbarRow& row) {
  // Requests made while an idle is pending merge into it, so a batch of edits costs one rebuild.
  if (row.menu_idle || row.dead) return;
  row.menu_idle = g_idle_add(
      [](gpointer data) -> gboolean {
        qiv_process::guard([&] {
          auto* row = static_cast<ToolbarRow*>(data);
          // Cleared first: this source ends when the callback returns, and row_dispose must not
          // try to remove it. A request made during the rebuild can then queue a new one.
          row->menu_idle = 0;
          if (!row->dead) rebuild_menu(*row);
        });
        return G_SOURCE_REMOVE;
      },
      &row);
}

}  // namespace

// ---- edits and patches

std::string escape_mnemonic(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // GTK menu labels read a single underscore as the mark of a mnemonic, and a doubled one shows
    // as itself: "save_as" becomes "save__as".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

std::shared_ptr<ToolbarRow> make_toolbar_row(Gtk& gtk, qiv_spec::NodeId key, qiv_spec::NodeId root, std::uint64_t number) {
  auto row = std::make_shared<ToolbarRow>();
  row->gtk = &gtk;
  row->key = key;
  row->root = root;
  row->widget = GTK_WIDGET(g_object_new(qiv_toolbar_row_get_type(), nullptr));
  gtk_widget_add_css_class(row->widget, "toolbar");
  gtk_widget_set_name(row->widget, ("qiv.toolbar." + std::to_string(number)).c_str());
  // A borrowed pointer with no destroy function: the widget does not own the record, and the
  // caller's shared_ptr keeps it alive.
  g_object_set_data(G_OBJECT(row->widget), "qiv-toolbar-row", row.get());
  row->overflow = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(row->overflow), "view-more-symbolic");
  gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(row->overflow), FALSE);
  // Stays out of sight until row_allocate finds that some items do not fit.
  gtk_widget_set_child_visible(row->overflow, FALSE);
  install_menu_actions(row->widget);
  // The first child, and it stays the last in order, since seat puts every item in front of it.
  gtk_widget_set_parent(row->overflow, row->widget);
  return row;
}

GtkWidget* toolbar_row_widget(const ToolbarRow& row) { return row.widget; }
bool toolbar_row_empty(const ToolbarRow& row) { return row.items.empty(); }

void apply_toolbar_op(ToolbarRow& row, const qiv_spec::ToolbarOp& op) {
  auto index_of = [&](std::string_view id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < row.items.size(); ++i)
      if (row.items[i]->item.id == id) return i;
    return std::nullopt;
  };
  // Children keep the flat order, so keyboard focus moves through the items as listed.
  auto seat = [&](std::size_t at) {
    GtkWidget* w = row.items[at]->widget;
    // The next item's widget marks the spot, or the overflow button when this is the last item.
    // The same call gives a new widget its parent and moves an existing child, so inserts, moves
    // and replacements share it.
    GtkWidget* next = at + 1 < row.items.size() ? row.items[at + 1]->widget : row.overflow;
    gtk_widget_insert_before(w, row.widget, next);
  };
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, qiv_spec::ToolbarOp::Insert>) {
          if (index_of(o.item.id)) return;  // ids name items
          auto ri = std::make_unique<RowItem>();
          ri->row = &row;
          ri->item = o.item;
          // Built before it enters the list. Moving the unique_ptr afterwards leaves the RowItem
          // at its address, so the handlers just connected stay valid.
          build_widget(*ri);
          // An index past the end appends: 9 in a row of three items becomes 3.
          std::size_t at = std::min<std::size_t>(o.index, row.items.size());
          row.items.insert(row.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(ri));
          seat(at);
        } else if constexpr (std::is_same_v<T, qiv_spec::ToolbarOp::Remove>) {
          auto i = index_of(o.id);
          if (!i) return;
          destroy_widget(*row.items[*i]);
          row.items.erase(row.items.begin() + static_cast<std::ptrdiff_t>(*i));
        } else if constexpr (std::is_same_v<T, qiv_spec::ToolbarOp::Move>) {
          auto i = index_of(o.id);
          if (!i) return;
          auto ri = std::move(row.items[*i]);
          row.items.erase(row.items.begin() + static_cast<std::ptrdiff_t>(*i));
          // The target counts positions after the item has been taken out. Moving a to 2 in a, b,
          // c leaves b, c and gives b, c, a.
          std::size_t at = std::min<std::size_t>(o.to, row.items.size());
          row.items.insert(row.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(ri));
          seat(at);
        } else {
          auto i = index_of(o.item.id);
          if (!i) return;
          RowItem& ri = *row.items[*i];
          // A replacement may change the item's kind, so the widget is built anew in the same
          // RowItem, which keeps its place in the list.
          destroy_widget(ri);
          ri.item = o.item;
          // Only a search field sets this again while building, so no text of the former item is
          // left for other kinds.
          ri.last_sent.clear();
          build_widget(ri);
          seat(*i);
        }
      },
      op.value);
  // The returns above leave only the visitor, so an operation that was ignored also reaches these
  // two calls.
  gtk_widget_queue_resize(row.widget);
  queue_menu(row);
}

void apply_toolbar_patch(ToolbarRow& row, const qiv_spec::ToolbarPatch& patch) {
  RowItem* ri = row.find(patch.id);
  if (!ri) return;
  // The patch works on a list of items, so a copy of this one is wrapped in a list, changed there
  // and moved back into the record.
  std::vector<ToolbarItem> one{ri->item};
  patch.apply_to(one);
  ri->item = std::move(one.front());
  const ToolbarItem& item = ri->item;
  // The record already holds the outcome of all changes. The loop only carries them over to the
  // widget, and the blocked handlers keep that from being reported as user input.
  ri->quietly([&] {
    for (const auto& change : patch.changes) {
      std::visit(
          [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, qiv_spec::ToolbarChange::Label>) {
              // The order of the checks matters: GtkMenuButton is not a GtkButton in GTK 4 and
              // needs its own branch, and one that shows an icon keeps it. The widget type is
              // checked because a label change can reach any kind of item.
              if (GTK_IS_LABEL(ri->widget)) gtk_label_set_text(GTK_LABEL(ri->widget), item.label.c_str());
              else if (GTK_IS_MENU_BUTTON(ri->widget) && !item.icon)
                gtk_menu_button_set_label(GTK_MENU_BUTTON(ri->widget), item.label.c_str());
              else if (GTK_IS_BUTTON(ri->widget)) set_face(ri->widget, item);
              // The tool tip falls back to the label, so it may have to change as well.
              set_common(*ri);
            } else if constexpr (std::is_same_v<C, qiv_spec::ToolbarChange::Enabled>) {
              gtk_widget_set_sensitive(ri->widget, item.enabled);
            } else if constexpr (std::is_same_v<C, qiv_spec::ToolbarChange::SearchText>) {
              if (GTK_IS_EDITABLE(ri->widget)) {
                gtk_editable_set_text(GTK_EDITABLE(ri->widget), c.text.c_str());
                // The engine knows this text already; without this, pressing Enter would first
                // report it back as a change.
                ri->last_sent = c.text;
              }
            } else if constexpr (std::is_same_v<C, qiv_spec::ToolbarChange::Placeholder>) {
              if (GTK_IS_SEARCH_ENTRY(ri->widget)) g_object_set(ri->widget, "placeholder-text", c.text.c_str(), nullptr);
            } else if constexpr (std::is_same_v<C, qiv_spec::ToolbarChange::ToggleState>) {
              if (GTK_IS_TOGGLE_BUTTON(ri->widget)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(ri->widget), c.on);
            } else if constexpr (std::is_same_v<C, qiv_spec::ToolbarChange::SelectedSegment>) {
              select_segment(*ri, c.index);
            }
            // Suggestions are kept in the record; GTK 4.8's search entry offers no list.
          },
          change.value);
    }
  });
  gtk_widget_queue_resize(row.widget);
  // An item that is visible in the row has no entry in the overflow menu, so nothing there would
  // change.
  if (ri->hidden) queue_menu(row);
}

bool focus_toolbar_row_search(ToolbarRow& row) {
  for (const auto& ri : row.items) {
    // Takes the first search field in list order that is not in the overflow menu, as a hidden one
    // cannot take the focus. The result is GTK's answer for that field, and later fields are not
    // tried.
    if (!std::holds_alternative<qiv_spec::ToolbarSearch>(ri->item.kind) || ri->hidden) continue;
    return gtk_widget_grab_focus(ri->widget);
  }
  return false;
}

// Each edit replaces the deadline instead of adding to it: edits at 0 and 100 ms settle at 220 ms.
// The monotonic clock keeps changes of the system time out of this.
void note_chrome_edit(Gtk::State& st) { st.chrome_deadline = g_get_monotonic_time() + kSettleUs; }
bool chrome_settled(const Gtk::State& st) { return g_get_monotonic_time() >= st.chrome_deadline; }

// ---- the backend's operations

namespace {

// Asks for the natural height instead of reading the allocated one, so it also works before the
// window is shown.
int row_height(GtkWidget* row) {
  int min = 0, nat = 0;
  gtk_widget_measure(row, GTK_ORIENTATION_VERTICAL, -1, &min, &nat, nullptr, nullptr);
  return nat;
}

// A window that is not shown yet grows by the row, so its content keeps the size asked for;
// a shown one keeps its size and the content shrinks (the frame reports WindowResized).
void grow_unshown(GtkWidget* window, int by) {
  if (!window || gtk_widget_get_visible(window) || by == 0) return;
  int w = 0, h = 0;
  gtk_window_get_default_size(GTK_WINDOW(window), &w, &h);
  // Without a positive default height there is nothing to adjust. Otherwise a change of 46 turns
  // 600 into 646, and a negative one shrinks the window, though never below 1.
  if (h > 0) gtk_window_set_default_size(GTK_WINDOW(window), w, std::max(1, h + by));
}

}  // namespace

bool Gtk::edit_toolbar(Handle& root, const std::vector<qiv_spec::ToolbarOp>& ops) {
  check_main();
  ViewState* vs = state_of(root.get());
  // Only the root view of a window has a toolbar; for any other handle the call returns false and
  // changes nothing.
  if (!vs || !vs->window_root) return false;
  const qiv_spec::NodeId key = vs->window_of;
  WindowRecord* rec = find_window(key);
  if (!rec || !rec->box) return false;
  auto& rows = state_->toolbars;
  auto it = rows.find(key.raw());
  if (it == rows.end()) {
    // No row exists and none is asked for, so an empty edit succeeds without creating one.
    if (ops.empty()) return true;
    // The window without a key is the primary one, and its root node is kept in the backend and
    // not taken from the window record.
    qiv_spec::NodeId engine_root = key.is_none() ? primary_root_ : rec->root;
    it = rows.emplace(key.raw(), make_toolbar_row(*this, key, engine_root, state_->next_toolbar++)).first;
    gtk_box_prepend(GTK_BOX(rec->box), toolbar_row_widget(*it->second));
  }
  GtkWidget* row = toolbar_row_widget(*it->second);
  // Read before the edits, because the window is adjusted by the difference: a row going from 34
  // to 40 adds 6. If the edits empty the row, its widget is gone by the time this height is
  // needed.
  const int before = row_height(row);
  for (const auto& op : ops) apply_toolbar_op(*it->second, op);
  note_chrome_edit(*state_);
  if (toolbar_row_empty(*it->second)) {
    // Taking the widget out of the box can dispose it, and row_dispose reads the record, so the
    // record is erased only afterwards.
    gtk_box_remove(GTK_BOX(rec->box), row);
    rows.erase(it);
    grow_unshown(rec->window, -before);
    return true;
  }
  grow_unshown(rec->window, row_height(row) - before);
  return true;
}

void Gtk::update_toolbar(Handle& root, const qiv_spec::ToolbarPatch& patch) {
  check_main();
  ViewState* vs = state_of(root.get());
  if (!vs || !vs->window_root) return;
  auto it = state_->toolbars.find(vs->window_of.raw());
  // A patch for a window without a toolbar is ignored. Patches do not push back the settle
  // deadline, which only edit_toolbar does.
  if (it != state_->toolbars.end()) apply_toolbar_patch(*it->second, patch);
}

bool Gtk::focus_toolbar_search(Handle& root) {
  check_main();
  ViewState* vs = state_of(root.get());
  if (!vs || !vs->window_root) return false;
  auto it = state_->toolbars.find(vs->window_of.raw());
  return it != state_->toolbars.end() && focus_toolbar_row_search(*it->second);
}

// Looks only at the toolbar settle time, so it turns true once no row has been edited for 120 ms.
bool Gtk::ui_idle() { return chrome_settled(*state_); }

}  // namespace qiv_toolkit_gtk
