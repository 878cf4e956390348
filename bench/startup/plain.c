// The peer of the startup benchmark: the widgets a qiv program shows, written by hand against
// GTK 4 with no qiv, the way a small GTK application would be.
//   bench_startup_plain [gallery|hello|travel]
//     gallery  what examples/gallery shows: labels, buttons, text and password fields, a
//              toggle, a slider, progress bars, dividers, a vector and a symbol image,
//              decorated labels, panes, a pager, a disclosure and scroll areas
//     hello    what examples/hello-gtk shows: a label, a button and a text field
//     travel   what qivapp's discover page shows: a sidebar of 31 rows, the hero poster (the
//              SVG in QIV_BENCH_POSTER), headings, buttons and a 320-point map area (drawn
//              plain: the peer has no map data to draw)
#include <gtk/gtk.h>
#include <string.h>

// Builds one of three fixed GTK screens and runs the application until it ends. The program's
// first argument replaces the default name here before the main loop starts, and the activate
// handler reads it to pick a builder. Each builder sets the window's title and size, assembles its
// widgets from the small helpers and hands the finished tree to the window, which is then
// presented. Parents take over the floating references of the widgets added to them, so the
// builders release no widgets themselves. The hello button is the one control with a click
// handler; the rest are there to be built and drawn.
static const char* widget_set = "gallery";

static void on_hello_clicked(GtkButton* button, gpointer data) {
  (void)button;
  // Static, so the count lasts between clicks and is shared by the whole process. The first click
  // gives "Hello again (1 click)", the second "Hello again (2 clicks)".
  static int clicks;
  char text[64];
  ++clicks;
  g_snprintf(text, sizeof text, "Hello again (%d %s)", clicks, clicks == 1 ? "click" : "clicks");
  // `data` is the label given when the signal was connected. The label copies the text, so the
  // stack buffer may go out of scope afterwards.
  gtk_label_set_text(GTK_LABEL(data), text);
}

// Spacing separates neighbouring children, while the margin lies outside the box on all four
// sides. With (12, 16), children are 12 apart and the column stands 16 away from its surroundings.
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
  // Escapes the arguments but not the format, so a title such as "A & B" stays valid markup while
  // the span tags still work. `size` lands inside a quoted attribute and must be a size Pango
  // understands, such as "18pt".
  char* markup = g_markup_printf_escaped("<span size='%s' weight='600'>%s</span>", size, text);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  // The markup string is newly allocated for the caller, and the label keeps its own copy, so it
  // is freed here.
  g_free(markup);
  // Keeps the label at its natural width on the leading side instead of stretching it across the
  // column.
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

static void build_hello(GtkWindow* window) {
  gtk_window_set_title(window, "Hello GTK");
  gtk_window_set_default_size(window, 360, 220);
  GtkWidget* column = column_box(12, 16);
  GtkWidget* label = heading("Hello from qiv on GTK", "18pt");
  GtkWidget* button = gtk_button_new_with_label("Say hello again");
  // The label travels as plain user data and the connection takes no reference to it. That holds
  // because button and label are both placed in the same column and so share the window's
  // lifetime.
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

// Puts a 13pt title 4 units above `body`. The box takes ownership of `body`, so pass a freshly
// made widget that has no parent yet.
static GtkWidget* section(const char* title, GtkWidget* body) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_box_append(GTK_BOX(box), heading(title, "13pt"));
  gtk_box_append(GTK_BOX(box), body);
  return box;
}

static GtkWidget* hrow(int spacing) { return gtk_box_new(GTK_ORIENTATION_HORIZONTAL, spacing); }
static GtkWidget* vcol(int spacing) { return gtk_box_new(GTK_ORIENTATION_VERTICAL, spacing); }

// The class may come from the stylesheet below or from the theme: "card" is defined there,
// "dim-label" is not. A class that neither defines leaves the label looking ordinary.
static GtkWidget* styled(const char* text, const char* css_class) {
  GtkWidget* label = gtk_label_new(text);
  gtk_widget_add_css_class(label, css_class);
  return label;
}

// Takes the string as Pango markup without escaping it, unlike `heading`, so callers must pass
// well-formed markup and write a literal ampersand as an entity.
static GtkWidget* markup_label(const char* markup) {
  GtkWidget* label = gtk_label_new(NULL);
  gtk_label_set_markup(GTK_LABEL(label), markup);
  // Moves the text to the left inside whatever width the label is given; the label itself may
  // still fill its parent.
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  return label;
}

// Adjacent literals join into one stylesheet. These class names must match the strings passed to
// `styled` in the gallery, because a misspelt name produces no error, just an unstyled label.
static const char* kCss =
    ".padded { padding: 8px; background: rgb(230,242,255); }"
    ".rounded { padding: 8px; background: rgb(255,230,204); border-radius: 10px; }"
    ".card { padding: 16px; background: white; border-radius: 10px; box-shadow: 0 1px 3px rgba(0,0,0,0.3); }"
    ".half { opacity: 0.5; }"
    ".roomy { padding: 24px; }"
    ".pane { padding: 8px; }";

// The pin of the gallery's vector piece, drawn with cairo.
static void draw_pin(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
  (void)area;
  (void)data;
  // Lets the drawing below use a 24 by 24 grid at any widget size. At 32 by 32 the factor is
  // 1.333, so the circle at (12, 9) with radius 7 lands at (16, 12) with radius about 9.3. Unequal
  // sides would turn it into an ellipse.
  cairo_scale(cr, width / 24.0, height / 24.0);
  cairo_arc(cr, 12, 9, 7, 0, 2 * G_PI);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
  cairo_fill(cr);
}

// The same screen as examples/gallery: sections of labels, controls, images and dividers,
// decorated labels and panes, in a scrolled column.
static void build_gallery(GtkWindow* window) {
  gtk_window_set_title(window, "Piece gallery");
  gtk_window_set_default_size(window, 900, 1240);
  GtkCssProvider* css = gtk_css_provider_new();
  // A length of -1 means the string ends at its null byte. The provider is then attached to the
  // whole display, so its classes work for every widget there without being set up one by one.
  gtk_css_provider_load_from_data(css, kCss, -1);
  gtk_style_context_add_provider_for_display(gtk_widget_get_display(GTK_WIDGET(window)),
                                             GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The display holds its own reference to the provider, so dropping this one does not unload the
  // styles.
  g_object_unref(css);
  GtkWidget* column = column_box(24, 32);
  gtk_box_append(GTK_BOX(column), heading("Piece gallery", "26pt"));

  GtkWidget* texts = vcol(4);
  gtk_box_append(GTK_BOX(texts), heading("Hello from every piece", "20pt"));
  gtk_box_append(GTK_BOX(texts), markup_label("Plain, <b>strong, </b><i>emphasis, </i><tt>code, </tt>"
                                              "<a href='https://example.org'>a link</a>"));
  GtkWidget* caption = styled("Secondary caption", "dim-label");
  gtk_label_set_xalign(GTK_LABEL(caption), 0);
  gtk_box_append(GTK_BOX(texts), caption);
  gtk_box_append(GTK_BOX(texts), markup_label("<b>Markdown</b> with <i>emphasis</i>\n\n• one\n• two\n\n"
                                              "<tt>code block</tt>"));
  gtk_box_append(GTK_BOX(column), section("Labels", texts));
  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  // The gallery's document tabs: a notebook with three closable tabs.
  GtkWidget* notebook = gtk_notebook_new();
  // Titles and page texts are paired by index, and the loop's bound of 3 must match the length of
  // both arrays.
  const char* tab_titles[] = {"Notes", "Trip", "Log"};
  const char* tab_texts[] = {"The notes page: pages keep their state while hidden.", "Round trip",
                             "Drag tabs to reorder them; close one with its button."};
  for (int i = 0; i < 3; ++i) {
    GtkWidget* tab = hrow(4);
    gtk_box_append(GTK_BOX(tab), gtk_label_new(tab_titles[i]));
    GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
    gtk_widget_add_css_class(close, "flat");
    gtk_box_append(GTK_BOX(tab), close);
    // The tab widget, made of a title and a flat icon button, replaces the text tab that the
    // notebook would otherwise create.
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), gtk_label_new(tab_texts[i]), tab);
    // The page must be appended first. As pages are added in order to an empty notebook, page `i`
    // is the one just appended.
    gtk_notebook_set_tab_reorderable(GTK_NOTEBOOK(notebook), gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i), TRUE);
  }
  // A size request is a minimum, and -1 leaves that direction to the widget's natural size: here
  // at least 90 high, with the width free.
  gtk_widget_set_size_request(notebook, -1, 90);
  gtk_box_append(GTK_BOX(column), section("Tabs", notebook));
  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  GtkWidget* controls = vcol(8);
  GtkWidget* buttons = hrow(8);
  gtk_box_append(GTK_BOX(buttons), gtk_button_new_with_label("Save"));
  gtk_box_append(GTK_BOX(buttons), gtk_button_new_with_label("Compact"));
  GtkWidget* plain_button = gtk_button_new_with_label("Plain");
  gtk_button_set_has_frame(GTK_BUTTON(plain_button), FALSE);
  gtk_box_append(GTK_BOX(buttons), plain_button);
  GtkWidget* disabled = gtk_button_new_with_label("Disabled");
  // An insensitive button is drawn in its disabled look and takes no input.
  gtk_widget_set_sensitive(disabled, FALSE);
  gtk_box_append(GTK_BOX(buttons), disabled);
  gtk_box_append(GTK_BOX(controls), buttons);
  GtkWidget* field = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(field), "Ada");
  gtk_entry_set_placeholder_text(GTK_ENTRY(field), "Name");
  gtk_widget_set_size_request(field, 240, -1);
  gtk_widget_set_halign(field, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(controls), field);
  GtkWidget* secret = gtk_password_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(secret), "hunter2");
  gtk_widget_set_size_request(secret, 240, -1);
  gtk_widget_set_halign(secret, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(controls), secret);
  GtkWidget* toggle_row = hrow(8);
  gtk_box_append(GTK_BOX(toggle_row), gtk_switch_new());
  gtk_box_append(GTK_BOX(toggle_row), gtk_label_new("Round trip"));
  gtk_box_append(GTK_BOX(controls), toggle_row);
  GtkWidget* slider_row = hrow(8);
  // Runs from 1 to 30 in steps of 1. The starting value 7 agrees with the fixed "7 nights" label
  // and with the progress bar below, so all three must be edited together.
  GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 1, 30, 1);
  gtk_range_set_value(GTK_RANGE(slider), 7);
  gtk_widget_set_size_request(slider, 200, -1);
  gtk_box_append(GTK_BOX(slider_row), slider);
  gtk_box_append(GTK_BOX(slider_row), gtk_label_new("7 nights"));
  gtk_box_append(GTK_BOX(controls), slider_row);
  GtkWidget* progress_row = hrow(8);
  GtkWidget* progress = gtk_progress_bar_new();
  // The fraction runs from 0 to 1, and the floating literal avoids integer division: 7.0 / 30 is
  // about 0.233, whereas 7 / 30 would be 0.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), 7.0 / 30);
  gtk_widget_set_size_request(progress, 200, -1);
  gtk_box_append(GTK_BOX(progress_row), progress);
  GtkWidget* spinner = gtk_progress_bar_new();
  // Switches the bar to its activity look, with a moving block instead of a fraction. Each call
  // advances the block by one step, and with a single call it stays where it is.
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(spinner));
  gtk_widget_set_size_request(spinner, 60, -1);
  gtk_box_append(GTK_BOX(progress_row), spinner);
  gtk_box_append(GTK_BOX(controls), progress_row);
  gtk_box_append(GTK_BOX(column), section("Controls", controls));
  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  GtkWidget* images = hrow(8);
  GtkWidget* pin = gtk_drawing_area_new();
  gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(pin), 32);
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(pin), 32);
  // No user data and no destroy callback are needed, since `draw_pin` works from the size it is
  // given.
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(pin), draw_pin, NULL, NULL);
  gtk_box_append(GTK_BOX(images), pin);
  GtkWidget* vdivider = gtk_separator_new(GTK_ORIENTATION_VERTICAL);
  gtk_widget_set_size_request(vdivider, -1, 32);
  gtk_box_append(GTK_BOX(images), vdivider);
  GtkWidget* star = gtk_image_new_from_icon_name("starred-symbolic");
  gtk_image_set_pixel_size(GTK_IMAGE(star), 32);
  gtk_box_append(GTK_BOX(images), star);
  GtkWidget* end = gtk_label_new("end");
  // Expanding gives this label the row's spare width, and the end alignment then pushes it to the
  // far side. Without the expansion it would sit right after the star.
  gtk_widget_set_hexpand(end, TRUE);
  gtk_widget_set_halign(end, GTK_ALIGN_END);
  gtk_box_append(GTK_BOX(images), end);
  gtk_box_append(GTK_BOX(column), section("Images and dividers", images));
  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  GtkWidget* decorated = hrow(8);
  gtk_box_append(GTK_BOX(decorated), styled("padded", "padded"));
  gtk_box_append(GTK_BOX(decorated), styled("rounded", "rounded"));
  gtk_box_append(GTK_BOX(decorated), styled("card", "card"));
  GtkWidget* half = styled("half", "half");
  gtk_widget_set_tooltip_text(half, "At half opacity");
  gtk_box_append(GTK_BOX(decorated), half);
  GtkWidget* overlay = gtk_overlay_new();
  // The main child sets the overlay's size; widgets added as overlays are placed on top and by
  // default do not enlarge it. The 24px padding of "roomy" therefore leaves the dot a corner of
  // its own.
  gtk_overlay_set_child(GTK_OVERLAY(overlay), styled("overlay", "roomy"));
  GtkWidget* dot = gtk_label_new("•");
  gtk_widget_set_halign(dot, GTK_ALIGN_END);
  // Together with the end alignment this places the dot in the top corner on the trailing side.
  gtk_widget_set_valign(dot, GTK_ALIGN_START);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), dot);
  gtk_box_append(GTK_BOX(decorated), overlay);
  GtkWidget* stack = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(stack), styled("under", "card"));
  gtk_overlay_add_overlay(GTK_OVERLAY(stack), gtk_label_new("over"));
  gtk_box_append(GTK_BOX(decorated), stack);
  gtk_box_append(GTK_BOX(column), section("Decorators", decorated));
  gtk_box_append(GTK_BOX(column), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL));

  GtkWidget* panes = vcol(8);
  GtkWidget* split = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_paned_set_start_child(GTK_PANED(split), styled("Left pane", "pane"));
  gtk_paned_set_end_child(GTK_PANED(split), styled("Right pane", "pane"));
  gtk_widget_set_size_request(split, -1, 80);
  gtk_box_append(GTK_BOX(panes), split);
  GtkWidget* pager_row = hrow(8);
  gtk_box_append(GTK_BOX(pager_row), gtk_button_new_with_label("Next page"));
  GtkWidget* pager = gtk_stack_new();
  // A stack shows its first visible child until told otherwise, so the order of these two calls
  // makes "First page" the one on screen.
  gtk_stack_add_named(GTK_STACK(pager), gtk_label_new("First page"), "first");
  gtk_stack_add_named(GTK_STACK(pager), gtk_label_new("Second page"), "second");
  gtk_widget_set_size_request(pager, 160, 24);
  gtk_box_append(GTK_BOX(pager_row), pager);
  gtk_box_append(GTK_BOX(panes), pager_row);
  GtkWidget* details = gtk_expander_new("Details");
  // The child is created at startup even though the expander begins collapsed, so its construction
  // is part of the startup cost.
  gtk_expander_set_child(GTK_EXPANDER(details), gtk_label_new("Hidden until expanded"));
  gtk_box_append(GTK_BOX(panes), details);
  GtkWidget* scrolled_list = vcol(4);
  for (int i = 1; i <= 4; ++i) {
    // The buffer is reused on each pass, which works because the label copies its text. The rows
    // read "Scrolled 1" to "Scrolled 4".
    char text[32];
    g_snprintf(text, sizeof text, "Scrolled %d", i);
    gtk_box_append(GTK_BOX(scrolled_list), gtk_label_new(text));
  }
  GtkWidget* scroll = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), scrolled_list);
  // Asks for a height of just 40, so rows that do not fit are reached by scrolling instead of
  // making the section taller.
  gtk_widget_set_size_request(scroll, -1, 40);
  gtk_box_append(GTK_BOX(panes), scroll);
  GtkWidget* inspector = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_paned_set_start_child(GTK_PANED(inspector), gtk_label_new("Content beside an inspector"));
  gtk_paned_set_end_child(GTK_PANED(inspector), gtk_label_new("Inspector"));
  gtk_widget_set_size_request(inspector, -1, 40);
  gtk_box_append(GTK_BOX(panes), inspector);
  gtk_box_append(GTK_BOX(column), section("Panes", panes));

  // Lets the window be shorter than its content. A box cannot scroll by itself, so the scrolled
  // window wraps the column in a viewport.
  GtkWidget* outer = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(outer), column);
  gtk_window_set_child(window, outer);
}

static void draw_map_area(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data) {
  (void)area;
  (void)data;
  // Covers the full current size, so unlike the pin it needs no scaling when the area is resized.
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_set_source_rgb(cr, 0.8, 0.88, 0.95);
  cairo_fill(cr);
}

// Wrapping lets a long sentence break over several lines rather than force the page wider, and the
// left alignment applies to each short line too.
static GtkWidget* dim(const char* text) {
  GtkWidget* label = styled(text, "dim-label");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  return label;
}

// The same screen as qivapp's discover page, in the same window size.
static void build_travel(GtkWindow* window) {
  static const char* kPlaces[] = {
      "Discover", "Paris", "Tokyo", "New York", "London", "Rome", "Barcelona", "Sydney", "Moscow", "Cape Town",
      "Bangkok", "Toronto", "Lisbon", "Dubai", "Singapore", "Hong Kong", "Melbourne", "Berlin", "Amsterdam",
      "Vancouver", "Buenos Aires", "São Paulo", "Taipei", "Istanbul", "Mexico City", "Dublin", "Las Vegas",
      "Rio de Janeiro", "Cairo", "My trip", "Settings"};
  gtk_window_set_title(window, "Qiv Travel");
  gtk_window_set_default_size(window, 1040, 860);
  GtkWidget* sidebar = vcol(2);
  gtk_box_append(GTK_BOX(sidebar), heading("Qiv Travel", "13pt"));
  // The count comes from the array, so adding a place needs no other change in this loop. The list
  // has 31 entries: 28 cities plus "Discover", "My trip" and "Settings", which is the 28 that the
  // page's heading states.
  for (size_t i = 0; i < sizeof kPlaces / sizeof kPlaces[0]; ++i) {
    GtkWidget* row = gtk_button_new_with_label(kPlaces[i]);
    gtk_button_set_has_frame(GTK_BUTTON(row), FALSE);
    gtk_widget_set_halign(row, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(sidebar), row);
  }
  GtkWidget* side_scroll = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(side_scroll), sidebar);
  // Holds the sidebar at 220 or wider; its height follows the window.
  gtk_widget_set_size_request(side_scroll, 220, -1);

  GtkWidget* page = vcol(8);
  const char* poster = g_getenv("QIV_BENCH_POSTER");
  // Without the variable the picture stays empty, yet the 460 minimum height below still reserves
  // its place, so the rest of the page keeps its position.
  GtkWidget* hero = poster ? gtk_picture_new_for_filename(poster) : gtk_picture_new();
  // Cover fills the whole area and keeps the image's proportions, cropping whatever sticks out.
  gtk_picture_set_content_fit(GTK_PICTURE(hero), GTK_CONTENT_FIT_COVER);
  gtk_widget_set_size_request(hero, -1, 460);
  gtk_box_append(GTK_BOX(page), hero);
  GtkWidget* intro = column_box(8, 12);
  gtk_box_append(GTK_BOX(intro), heading("28 cities. A world of possibility.", "17pt"));
  gtk_box_append(GTK_BOX(intro), heading("Where will you go?", "13pt"));
  gtk_box_append(GTK_BOX(intro), dim("Find somewhere that stays with you."));
  GtkWidget* actions = hrow(8);
  GtkWidget* trip = gtk_button_new_with_label("My trip");
  gtk_widget_add_css_class(trip, "suggested-action");
  gtk_box_append(GTK_BOX(actions), trip);
  gtk_box_append(GTK_BOX(actions), gtk_button_new_with_label("Settings"));
  gtk_box_append(GTK_BOX(intro), actions);
  gtk_box_append(GTK_BOX(page), intro);
  GtkWidget* map = column_box(8, 12);
  gtk_box_append(GTK_BOX(map), heading("Explore the world", "13pt"));
  gtk_box_append(GTK_BOX(map), dim("Choose a pin to plan your visit."));
  GtkWidget* camera = hrow(8);
  gtk_box_append(GTK_BOX(camera), gtk_button_new_with_label("World view"));
  gtk_box_append(GTK_BOX(camera), gtk_button_new_with_label("Zoom in"));
  gtk_box_append(GTK_BOX(camera), gtk_button_new_with_label("Zoom out"));
  gtk_box_append(GTK_BOX(map), camera);
  GtkWidget* area = gtk_drawing_area_new();
  // Just the height is requested; the width comes from the column, which stretches the area across
  // the page.
  gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), 320);
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), draw_map_area, NULL, NULL);
  gtk_box_append(GTK_BOX(map), area);
  gtk_box_append(GTK_BOX(page), map);
  GtkWidget* page_scroll = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(page_scroll), page);
  // The page takes the width the sidebar leaves over. In a window 1040 wide, a sidebar of 220
  // leaves about 820, less the separator.
  gtk_widget_set_hexpand(page_scroll, TRUE);

  GtkWidget* split = hrow(0);
  gtk_box_append(GTK_BOX(split), side_scroll);
  gtk_box_append(GTK_BOX(split), gtk_separator_new(GTK_ORIENTATION_VERTICAL));
  gtk_box_append(GTK_BOX(split), page_scroll);
  gtk_window_set_child(window, split);
}

// Runs when the application is activated, once GTK is initialised, so widgets can be created here
// but not earlier in `main`. The window belongs to the application and keeps it running while
// open.
static void on_activate(GtkApplication* app, gpointer data) {
  (void)data;
  GtkWidget* window = gtk_application_window_new(app);
  // Names are compared exactly, and any name other than "hello" or "travel" gives the gallery,
  // including a misspelt one.
  if (strcmp(widget_set, "hello") == 0) {
    build_hello(GTK_WINDOW(window));
  } else if (strcmp(widget_set, "travel") == 0) {
    build_travel(GTK_WINDOW(window));
  } else {
    build_gallery(GTK_WINDOW(window));
  }
  // Presented after its content is in place, so the first frame already shows the full screen.
  gtk_window_present(GTK_WINDOW(window));
}

int main(int argc, char** argv) {
  // Must happen before the application runs, because the activate handler reads the name. The
  // argument string lives as long as the process, so keeping the pointer is enough.
  if (argc > 1) widget_set = argv[1];
  // As the qiv backend does: an application object, not unique, no command line of its own.
  GtkApplication* app = gtk_application_new(NULL, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
  // Passing no arguments keeps GTK from treating the screen's name as a file to open. The call
  // blocks until the application ends, and its status becomes the exit code.
  int status = g_application_run(G_APPLICATION(app), 0, NULL);
  g_object_unref(app);
  return status;
}
