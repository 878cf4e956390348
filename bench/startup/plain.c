// The peer of the startup benchmark: the widgets a qiv program shows, written by hand against
// GTK 4 with no qiv, the way a small GTK application would be.
//   bench_startup_plain [gallery|hello]
//     gallery  labels, buttons, a text field, toggles, a slider, a progress bar, a divider,
//              an image and a scroll area, in a scrolled column
//     hello    what examples/hello-gtk shows: a label, a button and a text field
#include <gtk/gtk.h>
#include <string.h>

static const char* widget_set = "gallery";

static void on_hello_clicked(GtkButton* button, gpointer data) {
  (void)button;
  static int clicks;
  char text[64];
  ++clicks;
  g_snprintf(text, sizeof text, "Hello again (%d %s)", clicks, clicks == 1 ? "click" : "clicks");
  gtk_label_set_text(GTK_LABEL(data), text);
}

static GtkWidget* column_box(int spacing, int margin) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing);
  gtk_widget_set_margin_start(box, margin);
  gtk_widget_set_margin_end(box, margin);
  gtk_widget_set_margin_top(box, margin);
  gtk_widget_set_margin_bottom(box, margin);
  return box;
}

static GtkWidget* heading(const char* text, const char* size) {
  GtkWidget* label = gtk_label_new(NULL);
  char* markup = g_markup_printf_escaped("<span size='%s' weight='600'>%s</span>", size, text);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  g_free(markup);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

static void build_hello(GtkWindow* window) {
  gtk_window_set_title(window, "Hello GTK");
  gtk_window_set_default_size(window, 360, 220);
  GtkWidget* column = column_box(12, 16);
  GtkWidget* label = heading("Hello from qiv on GTK", "18pt");
  GtkWidget* button = gtk_button_new_with_label("Say hello again");
  g_signal_connect(button, "clicked", G_CALLBACK(on_hello_clicked), label);
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  GtkWidget* field = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(field), "Your name");
  gtk_widget_set_halign(field, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(column), label);
  gtk_box_append(GTK_BOX(column), button);
  gtk_box_append(GTK_BOX(column), field);
  gtk_window_set_child(window, column);
}

// A 96 × 64 gradient made in memory, so the image costs no file or decoder.
static GdkTexture* gradient_texture(void) {
  enum { W = 96, H = 64 };
  guchar* pixels = g_malloc((gsize)W * H * 4);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      guchar* p = pixels + ((gsize)y * W + (gsize)x) * 4;
      p[0] = (guchar)(40 + x * 2);
      p[1] = (guchar)(90 + y * 2);
      p[2] = 200;
      p[3] = 255;
    }
  }
  GBytes* bytes = g_bytes_new_take(pixels, (gsize)W * H * 4);
  GdkTexture* texture = gdk_memory_texture_new(W, H, GDK_MEMORY_R8G8B8A8, bytes, W * 4);
  g_bytes_unref(bytes);
  return texture;
}

static void build_gallery(GtkWindow* window) {
  gtk_window_set_title(window, "Gallery");
  gtk_window_set_default_size(window, 720, 640);
  GtkWidget* column = column_box(12, 16);

  gtk_box_append(GTK_BOX(column), heading("Gallery", "20pt"));
  GtkWidget* body = gtk_label_new("Every built-in piece once: text, controls, pictures and a scroll area.");
  gtk_label_set_wrap(GTK_LABEL(body), TRUE);
  gtk_label_set_xalign(GTK_LABEL(body), 0);
  gtk_box_append(GTK_BOX(column), body);

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(buttons), gtk_button_new_with_label("Primary"));
  gtk_box_append(GTK_BOX(buttons), gtk_button_new_with_label("Secondary"));
  gtk_box_append(GTK_BOX(buttons), gtk_button_new_with_label("Plain"));
  gtk_box_append(GTK_BOX(column), buttons);

  GtkWidget* field = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(field), "Your name");
  gtk_box_append(GTK_BOX(column), field);

  GtkWidget* toggle_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* toggle = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
  gtk_box_append(GTK_BOX(toggle_row), toggle);
  gtk_box_append(GTK_BOX(toggle_row), gtk_label_new("Round trip"));
  gtk_box_append(GTK_BOX(toggle_row), gtk_check_button_new_with_label("Window seat"));
  gtk_box_append(GTK_BOX(column), toggle_row);

  GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
  gtk_range_set_value(GTK_RANGE(slider), 40);
  gtk_box_append(GTK_BOX(column), slider);

  GtkWidget* progress = gtk_progress_bar_new();
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), 0.6);
  gtk_box_append(GTK_BOX(column), progress);

  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  GdkTexture* texture = gradient_texture();
  GtkWidget* image = gtk_picture_new_for_paintable(GDK_PAINTABLE(texture));
  g_object_unref(texture);
  gtk_widget_set_size_request(image, 96, 64);
  gtk_widget_set_halign(image, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(column), image);

  GtkWidget* list = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  for (int i = 1; i <= 30; ++i) {
    char text[32];
    g_snprintf(text, sizeof text, "Row %d", i);
    GtkWidget* row = gtk_label_new(text);
    gtk_label_set_xalign(GTK_LABEL(row), 0);
    gtk_box_append(GTK_BOX(list), row);
  }
  GtkWidget* scroll = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), list);
  gtk_widget_set_size_request(scroll, -1, 140);
  gtk_box_append(GTK_BOX(column), scroll);

  GtkWidget* outer = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(outer), column);
  gtk_window_set_child(window, outer);
}

static void on_activate(GtkApplication* app, gpointer data) {
  (void)data;
  GtkWidget* window = gtk_application_window_new(app);
  if (strcmp(widget_set, "hello") == 0) {
    build_hello(GTK_WINDOW(window));
  } else {
    build_gallery(GTK_WINDOW(window));
  }
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  if (argc > 1) widget_set = argv[1];
  // As the qiv backend does: an application object, not unique, no command line of its own.
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  int status = g_application_run(G_APPLICATION(app), 0, NULL);
  g_object_unref(app);
  return status;
}
