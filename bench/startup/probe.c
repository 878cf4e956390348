// Preloaded into a measured program: at the first "after-paint" of the frame clock of the first
// window it shows, writes the CLOCK_MONOTONIC time in nanoseconds to the descriptor named by
// QIV_BENCH_FRAME_FD and ends the process, so every program is measured at the same point.
// The program's own calls into GTK go through the dynamic linker, so showing a window passes
// through these wrappers.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static gboolean waiting_for_map;
static gboolean armed;

static void on_after_paint(GdkFrameClock* clock, gpointer data) {
  (void)clock;
  (void)data;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* fd_text = getenv("QIV_BENCH_FRAME_FD");
  int fd = fd_text ? atoi(fd_text) : STDOUT_FILENO;
  char line[32];
  int n = snprintf(line, sizeof line, "%lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  if (write(fd, line, (size_t)n) != n) _exit(3);
  _exit(0);
}

static void arm(GtkWidget* widget);

static void on_map(GtkWidget* widget, gpointer data) {
  (void)data;
  arm(widget);
}

static void arm(GtkWidget* widget) {
  if (armed || !GTK_IS_WINDOW(widget)) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) {
    if (!waiting_for_map) g_signal_connect(widget, "map", G_CALLBACK(on_map), NULL);
    waiting_for_map = TRUE;
    return;
  }
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), NULL);
  armed = TRUE;
}

typedef void (*PresentFn)(GtkWindow*);
typedef void (*PresentTimeFn)(GtkWindow*, guint32);
typedef void (*ShowFn)(GtkWidget*);
typedef void (*SetVisibleFn)(GtkWidget*, gboolean);

void gtk_window_present(GtkWindow* window) {
  static PresentFn real;
  if (!real) real = (PresentFn)dlsym(RTLD_NEXT, "gtk_window_present");
  real(window);
  arm(GTK_WIDGET(window));
}

void gtk_window_present_with_time(GtkWindow* window, guint32 timestamp) {
  static PresentTimeFn real;
  if (!real) real = (PresentTimeFn)dlsym(RTLD_NEXT, "gtk_window_present_with_time");
  real(window, timestamp);
  arm(GTK_WIDGET(window));
}

void gtk_widget_show(GtkWidget* widget) {
  static ShowFn real;
  if (!real) real = (ShowFn)dlsym(RTLD_NEXT, "gtk_widget_show");
  real(widget);
  arm(widget);
}

void gtk_widget_set_visible(GtkWidget* widget, gboolean visible) {
  static SetVisibleFn real;
  if (!real) real = (SetVisibleFn)dlsym(RTLD_NEXT, "gtk_widget_set_visible");
  real(widget, visible);
  if (visible) arm(widget);
}
