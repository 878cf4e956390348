// The hand-written peer of scripts/bench lists: a GtkListView over a GtkStringList with one
// GtkLabel per row, in a 400 × 600 window, running the same cases as the qiv program and
// printing the same lines (see script.h). Each change is timed from the moment it is made to
// the frame clock's after-paint of the frame that shows it.
#include <gtk/gtk.h>
#include <stdio.h>

#include "script.h"

static GtkStringList* strings;
static GtkWidget* window;
static GtkWidget* scrolled;
static GtkWidget* view;

static void setup(GtkSignalListItemFactory* f, GtkListItem* item, gpointer data) {
  (void)f;
  (void)data;
  GtkWidget* label = gtk_label_new(NULL);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_start(label, 8);
  gtk_widget_set_margin_end(label, 8);
  gtk_widget_set_margin_top(label, 4);
  gtk_widget_set_margin_bottom(label, 4);
  gtk_list_item_set_child(item, label);
}

static void bind(GtkSignalListItemFactory* f, GtkListItem* item, gpointer data) {
  (void)f;
  (void)data;
  GtkStringObject* s = GTK_STRING_OBJECT(gtk_list_item_get_item(item));
  gtk_label_set_text(GTK_LABEL(gtk_list_item_get_child(item)), gtk_string_object_get_string(s));
}

// ---- the script's changes, made the way a GTK programmer would

static const char** texts_of(const ScriptRow* rows, int from, int count) {
  const char** out = g_new(const char*, (gsize)count + 1);
  for (int i = 0; i < count; ++i) out[i] = rows[from + i].text;
  out[count] = NULL;
  return out;
}

static void replace_all(const ScriptRow* rows, int count) {
  const char** t = texts_of(rows, 0, count);
  gtk_string_list_splice(strings, 0, g_list_model_get_n_items(G_LIST_MODEL(strings)), t);
  g_free(t);
}

static void swapped(const ScriptRow* rows, int count, int a, int b) {
  (void)count;
  const char* one[2] = {rows[a].text, NULL};
  gtk_string_list_splice(strings, (guint)a, 1, one);
  one[0] = rows[b].text;
  gtk_string_list_splice(strings, (guint)b, 1, one);
}

static void removed(const ScriptRow* rows, int count, int at) {
  (void)rows;
  (void)count;
  gtk_string_list_remove(strings, (guint)at);
}

static void appended(const ScriptRow* rows, int count, int from) {
  const char** t = texts_of(rows, from, count - from);
  gtk_string_list_splice(strings, (guint)from, 0, t);
  g_free(t);
}

static void activate(GtkApplication* app, gpointer data) {
  (void)data;
  window = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 600);
  strings = gtk_string_list_new(NULL);
  static const ScriptOps ops = {replace_all, swapped, removed, appended};
  script_begin(&ops);
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(setup), NULL);
  g_signal_connect(factory, "bind", G_CALLBACK(bind), NULL);
  view = gtk_list_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(strings))), factory);
  scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  script_watch(window, view, scrolled);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  script_start_clock();
  GtkApplication* app = gtk_application_new("org.qiv.bench.lists.plain", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
