// The native document tab view ("qiv.document_tabs"): a QivFrame whose children are the
// tab pages, placed by the engine below the strip, and whose strip is a GtkNotebook with
// empty pages of its own (so GTK's notebook never allocates ours). The notebook is the
// frame's last child, allocated across the top; it reports the user's switches (Selected),
// drags (ListReorder) and close buttons (Control "documenttabs:close").
#include <vector>

#include "internal.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

struct Strip {
  GtkWidget* notebook = nullptr;  // a reference of ours; the frame is its parent
  std::vector<GtkWidget*> pages;  // the notebook's empty page widgets, in strip order
  std::vector<GtkWidget*> labels;
  bool reorderable = false;
  int pending = -1;  // a selection made before the strip was in a window
  ~Strip() {
    if (notebook) g_object_unref(notebook);
  }
};

GQuark strip_quark() {
  static GQuark q = g_quark_from_static_string("qiv-document-tabs");
  return q;
}
Strip* strip_of(GtkWidget* frame) {
  return frame ? static_cast<Strip*>(g_object_get_qdata(G_OBJECT(frame), strip_quark())) : nullptr;
}

GtkWidgetClass* frame_class = nullptr;

void tabs_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum, int* natural,
                  int* min_baseline, int* nat_baseline) {
  *minimum = *natural = 0;
  *min_baseline = *nat_baseline = -1;
  qiv_process::guard([&] {
    // The view's own size is its strip's: the engine adds the pages below it.
    if (Strip* s = strip_of(widget); s && s->notebook)
      gtk_widget_measure(s->notebook, orientation, for_size, minimum, natural, nullptr, nullptr);
  });
}

void tabs_size_allocate(GtkWidget* widget, int width, int height, int baseline) {
  frame_class->size_allocate(widget, width, height, baseline);
  qiv_process::guard([&] {
    Strip* s = strip_of(widget);
    if (!s || !s->notebook) return;
    int min = 0, nat = 0;
    gtk_widget_measure(s->notebook, GTK_ORIENTATION_VERTICAL, width, &min, &nat, nullptr, nullptr);
    gtk_widget_allocate(s->notebook, width, std::max(min, nat), -1, nullptr);
  });
}

// GTK's notebook switches pages only inside a window (it asks the root for the focus).
void select(Strip& s, int index) {
  if (!gtk_widget_get_root(s.notebook)) {
    s.pending = index;
    return;
  }
  s.pending = -1;
  gtk_notebook_set_current_page(GTK_NOTEBOOK(s.notebook), index);
}

void tabs_root(GtkWidget* widget) {
  frame_class->root(widget);
  qiv_process::guard([&] {
    Strip* s = strip_of(widget);
    ViewState* vs = state_of(widget);
    if (!s || s->pending < 0 || s->pending >= static_cast<int>(s->pages.size())) return;
    if (vs) ++vs->suppress;
    select(*s, s->pending);
    if (vs) --vs->suppress;
  });
}

void tabs_class_init(gpointer klass, gpointer) {
  frame_class = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
  GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = tabs_measure;
  widget_class->size_allocate = tabs_size_allocate;
  widget_class->root = tabs_root;
  // Measured for a width, like a label: the strip wraps into its scroll arrows.
  widget_class->get_request_mode = [](GtkWidget*) { return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH; };
}

// A subclass of the frame registered at run time: QivFrame's structures stay private to it.
GType document_tabs_get_type() {
  static GType type = [] {
    GTypeQuery query;
    g_type_query(qiv_frame_get_type(), &query);
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = tabs_class_init;
    info.instance_size = static_cast<guint16>(query.instance_size);
    return g_type_register_static(qiv_frame_get_type(), "QivDocumentTabs", &info, GTypeFlags(0));
  }();
  return type;
}

GtkWidget* frame_of(GtkWidget* notebook) { return gtk_widget_get_parent(notebook); }

void send(GtkWidget* frame, qiv_spec::Event event) {
  ViewState* vs = state_of(frame);
  if (!vs || vs->suppress > 0) return;
  emit_event(vs->node, std::move(event));
}

std::size_t index_of(const Strip& s, GtkWidget* page) {
  for (std::size_t i = 0; i < s.pages.size(); ++i)
    if (s.pages[i] == page) return i;
  return s.pages.size();
}

void on_switch(GtkNotebook* notebook, GtkWidget*, guint page_num, gpointer) {
  qiv_process::guard([&] { send(frame_of(GTK_WIDGET(notebook)), qiv_spec::ev::Selected{page_num}); });
}

void on_reordered(GtkNotebook* notebook, GtkWidget* child, guint page_num, gpointer) {
  qiv_process::guard([&] {
    GtkWidget* frame = frame_of(GTK_WIDGET(notebook));
    Strip* s = strip_of(frame);
    if (!s) return;
    std::size_t from = index_of(*s, child);
    if (from >= s->pages.size() || page_num >= s->pages.size()) return;
    // The notebook has moved it already: keep our order in step.
    GtkWidget* label = s->labels[from];
    s->pages.erase(s->pages.begin() + static_cast<std::ptrdiff_t>(from));
    s->labels.erase(s->labels.begin() + static_cast<std::ptrdiff_t>(from));
    s->pages.insert(s->pages.begin() + page_num, child);
    s->labels.insert(s->labels.begin() + page_num, label);
    send(frame, qiv_spec::ev::ListReorder{from, page_num});
  });
}

void on_close_clicked(GtkButton* button, gpointer) {
  qiv_process::guard([&] {
    auto* page = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(button), "qiv-tab-page"));
    GtkWidget* frame = gtk_widget_get_ancestor(GTK_WIDGET(button), document_tabs_get_type());
    Strip* s = strip_of(frame);
    if (!s) return;
    std::size_t at = index_of(*s, page);
    if (at >= s->pages.size()) return;
    qiv_spec::ev::Control control;
    control.name = std::string(qiv_spec::ev::Control::kDocumentTabsClose);
    control.extra = at;
    send(frame, std::move(control));
  });
}

// GtkNotebook names every tab "Tab": its tab widget (the tab label's parent) is named by the
// title, and the empty page a tab shows (the engine draws the real page) is not presented.
void name_tab(GtkNotebook* nb, GtkWidget* page, const std::string& title) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(page), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  GtkWidget* label = gtk_notebook_get_tab_label(nb, page);
  GtkWidget* tab = label ? gtk_widget_get_parent(label) : nullptr;
  if (!tab) return;
  gchar* valid = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
  gtk_accessible_update_property(GTK_ACCESSIBLE(tab), GTK_ACCESSIBLE_PROPERTY_LABEL, valid, -1);
  g_free(valid);
}

// The notebook's pages again, one per title.
void rebuild(Strip& s, const std::vector<std::string>& titles, const std::vector<bool>& closable) {
  GtkNotebook* nb = GTK_NOTEBOOK(s.notebook);
  while (gtk_notebook_get_n_pages(nb) > 0) gtk_notebook_remove_page(nb, -1);
  s.pages.clear();
  s.labels.clear();
  for (std::size_t i = 0; i < titles.size(); ++i) {
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* label = gtk_label_new(titles[i].c_str());
    GtkWidget* tab = label;
    if (i < closable.size() && closable[i]) {
      tab = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
      GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
      gtk_widget_add_css_class(close, "flat");
      gtk_widget_add_css_class(close, "circular");
      gtk_widget_set_focus_on_click(close, FALSE);
      const std::string name = qiv_localization::t("qiv_close");
      gtk_widget_set_tooltip_text(close, name.c_str());
      gtk_accessible_update_property(GTK_ACCESSIBLE(close), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
      g_object_set_data(G_OBJECT(close), "qiv-tab-page", page);
      g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), nullptr);
      gtk_box_append(GTK_BOX(tab), label);
      gtk_box_append(GTK_BOX(tab), close);
    }
    gtk_notebook_append_page(nb, page, tab);
    name_tab(nb, page, titles[i]);
    gtk_notebook_set_tab_reorderable(nb, page, s.reorderable);
    s.pages.push_back(page);
    s.labels.push_back(label);
  }
}

}  // namespace

GtkWidget* document_tabs_new(GtkAccessibleRole role) {
  GtkWidget* frame = GTK_WIDGET(g_object_new(document_tabs_get_type(), "accessible-role", role, nullptr));
  auto* strip = new Strip();
  strip->notebook = GTK_WIDGET(g_object_ref_sink(gtk_notebook_new()));
  gtk_notebook_set_show_border(GTK_NOTEBOOK(strip->notebook), FALSE);
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(strip->notebook), TRUE);
  g_signal_connect(strip->notebook, "switch-page", G_CALLBACK(on_switch), nullptr);
  g_signal_connect(strip->notebook, "page-reordered", G_CALLBACK(on_reordered), nullptr);
  g_object_set_qdata_full(G_OBJECT(frame), strip_quark(), strip, [](gpointer p) { delete static_cast<Strip*>(p); });
  // Last, so that the engine's page indexes count the pages before it.
  gtk_widget_set_parent(strip->notebook, frame);
  return frame;
}

bool is_document_tabs(GtkWidget* widget) {
  return widget && G_TYPE_CHECK_INSTANCE_TYPE(widget, document_tabs_get_type());
}

void apply_document_tabs(ViewState& vs, const qiv_spec::props::DocumentTabsPatch& patch) {
  Strip* s = strip_of(vs.widget);
  if (!s) return;
  GtkNotebook* nb = GTK_NOTEBOOK(s->notebook);
  if (patch.reorderable) {
    s->reorderable = *patch.reorderable;
    for (GtkWidget* page : s->pages) gtk_notebook_set_tab_reorderable(nb, page, s->reorderable);
  }
  if (patch.titles) {
    const auto& titles = *patch.titles;
    std::vector<bool> closable = patch.closable.value_or(std::vector<bool>{});
    bool same_shape = titles.size() == s->pages.size();
    for (std::size_t i = 0; same_shape && i < titles.size(); ++i) {
      bool has_close = gtk_notebook_get_tab_label(nb, s->pages[i]) != s->labels[i];
      same_shape = has_close == (i < closable.size() && closable[i]);
    }
    if (same_shape) {
      for (std::size_t i = 0; i < titles.size(); ++i) {
        gtk_label_set_text(GTK_LABEL(s->labels[i]), titles[i].c_str());
        name_tab(nb, s->pages[i], titles[i]);
      }
    } else {
      rebuild(*s, titles, closable);
    }
  }
  if (patch.selected && *patch.selected < s->pages.size()) select(*s, static_cast<int>(*patch.selected));
  gtk_widget_queue_resize(vs.widget);
}

}  // namespace qiv_toolkit_gtk
