// The hand-written peer of scripts/bench forms: the same 1 000 labeled rows as the qiv program
// (titles right-aligned in one column shared by the whole form through a size group, controls
// 12 points after it), 25 to a section card under a header, in a scrolled 640 × 800 window.
#include <gtk/gtk.h>

#include "script.h"

// Builds the whole form from plain GTK widgets when the application activates, then hands the
// window and two operations to the shared script, which does the timing. The widgets those
// operations change are remembered by row number while the form is built, so a relabel or commit
// goes straight to them without searching the tree. The clock starts before the application is
// created, so the first-frame time includes GTK's start-up.
static GtkWidget* titles[kFormRows];
// Only rows with i % 4 == 1 fill their slot and the others stay NULL, so kCommitRow has to be such
// a row.
static GtkWidget* spins[kFormRows];

static void relabel(void) {
  char buf[64];
  for (int i = 0; i < kFormRows; ++i) {
    // Generation 1 selects the edited wording, so "Name 1" becomes "Name 1 (edited)", the text the
    // script looks for on screen.
    script_title(i, 1, buf, sizeof buf);
    gtk_label_set_text(GTK_LABEL(titles[i]), buf);
  }
}

// 7 lies inside the range of 1 to 8 and is the value the script waits to see.
static void commit_one(void) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[kCommitRow]), 7); }

static const FormOps kOps = {relabel, commit_one};

static GtkWidget* control(int i) {
  switch (i % 4) {
    case 0: {
      GtkWidget* e = gtk_entry_new();
      gtk_editable_set_text(GTK_EDITABLE(e), "Ada");
      return e;
    }
    case 1:
      // Stores the widget for commit_one as well as returning it for the grid.
      return spins[i] = gtk_spin_button_new_with_range(1, 8, 1);
    case 2: {
      // GTK finds the end of the list by the closing NULL.
      static const char* const classes[] = {"Economy", "Business", "First", NULL};
      return gtk_drop_down_new_from_strings(classes);
    }
    default:
      return gtk_switch_new();
  }
}

static void activate(GtkApplication* app, gpointer data) {
  (void)data;
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Forms");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 800);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  GtkWidget* form = gtk_box_new(GTK_ORIENTATION_VERTICAL, 20);
  gtk_widget_set_margin_start(form, 20);
  gtk_widget_set_margin_end(form, 20);
  gtk_widget_set_margin_top(form, 20);
  gtk_widget_set_margin_bottom(form, 20);
  // Each section has its own grid, so grids alone would size their title columns separately. One
  // group across all of them gives every title the width of the widest.
  GtkSizeGroup* column = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
  char buf[64];
  // The division drops a remainder, so kFormRows must be a multiple of kSectionRows; otherwise the
  // last rows are never built and relabel meets NULL titles.
  for (int s = 0; s < kFormRows / kSectionRows; ++s) {
    GtkWidget* section = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    snprintf(buf, sizeof buf, "Section %d", s + 1);
    GtkWidget* header = gtk_label_new(buf);
    gtk_label_set_xalign(GTK_LABEL(header), 0);
    gtk_box_append(GTK_BOX(section), header);
    GtkWidget* grid = gtk_grid_new();
    gtk_widget_add_css_class(grid, "card");
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
    gtk_widget_set_margin_start(grid, 0);
    for (int r = 0; r < kSectionRows; ++r) {
      // The row number across the whole form: with 25 rows to a section, s = 2 and r = 3 give 53,
      // a spin button titled "Travellers 54".
      const int i = s * kSectionRows + r;
      script_title(i, 0, buf, sizeof buf);
      titles[i] = gtk_label_new(buf);
      gtk_label_set_xalign(GTK_LABEL(titles[i]), 1);
      gtk_size_group_add_widget(column, titles[i]);
      GtkWidget* c = control(i);
      gtk_widget_set_halign(c, GTK_ALIGN_START);
      gtk_widget_set_valign(c, GTK_ALIGN_CENTER);
      gtk_grid_attach(GTK_GRID(grid), titles[i], 0, r, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), c, 1, r, 1, 1);
    }
    // The card's padding, inside its frame.
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(card, "card");
    gtk_widget_set_margin_start(grid, 14);
    gtk_widget_set_margin_end(grid, 14);
    gtk_widget_set_margin_top(grid, 14);
    gtk_widget_set_margin_bottom(grid, 14);
    gtk_widget_remove_css_class(grid, "card");
    gtk_box_append(GTK_BOX(card), grid);
    gtk_box_append(GTK_BOX(section), card);
    gtk_box_append(GTK_BOX(form), section);
  }
  // The titles keep the group alive, so only the creating reference is dropped here.
  g_object_unref(column);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), form);
  gtk_window_set_child(GTK_WINDOW(window), scrolled);
  // Comes before presenting, so the map handler is in place when the window first appears.
  script_watch(window, &kOps);
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  script_start_clock();
  // Non-unique, so each run activates in its own process instead of passing the activation to an
  // instance already running.
  GtkApplication* app = gtk_application_new("org.qiv.bench.forms.plain", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), NULL);
  int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_object_unref(app);
  return status;
}
