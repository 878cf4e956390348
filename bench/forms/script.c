// The cases of scripts/bench forms (see script.h).
#include "script.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Runs the benchmark as a small state machine stepped by the window's frame clock. After each
// paint it inspects the widget tree, and once the expected state is there it prints the time and
// schedules the next operation. A case therefore ends at a painted frame that shows the result,
// not when the operation returns. The clock has to be started before script_watch is called, and
// the process exits from inside the paint callback when the last case is done.
enum { kMaxFrames = 600, kGapMs = 20 };

static const FormOps* ops;
static GtkWidget* the_window;
static double start_ms, t0;
static int phase;  // 0 first frame, 1 relabel, 2 commit, 3 done
// Paints since the current operation that did not yet show its result; next_case resets it.
static int frames_waited;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static double peak_mb(void) {
  char line[256];
  double kb = 0;
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return 0;
  // VmHWM is the peak resident size in kB, so 204800 gives 200 MB.
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kb = atof(line + 6);
  fclose(f);
  return kb / 1024.0;
}

void script_start_clock(void) { start_ms = now_ms(); }

// The programs build their titles here and look() compares against the same text, so a change of
// wording stays consistent.
void script_title(int i, int generation, char* out, size_t size) {
  static const char* kinds[] = {"Name", "Travellers", "Class", "Insurance"};
  snprintf(out, size, generation ? "%s %d (edited)" : "%s %d", kinds[i % 4], i + 1);
}

// ---- what the window shows

typedef struct {
  int entries, spins, dropdowns, switches, labels;
  int has_title_0, has_title_last;  // generation of the first and last titles seen, or -1
  GtkWidget* spin_commit;
  int spin_index;
} Seen;

static void walk(GtkWidget* w, Seen* s, const char* first0, const char* first1, const char* last0, const char* last1) {
  if (!gtk_widget_get_visible(w)) return;
  if (GTK_IS_SPIN_BUTTON(w)) {
    // Steppers sit on rows 1, 5, 9 and so on, so row r holds stepper number r / 4 + 1 in tree
    // order: row 5 holds the second. This relies on the walk meeting rows in order.
    if (++s->spin_index == kCommitRow / 4 + 1) s->spin_commit = w;
    ++s->spins;
    return;  // its own entry is part of it
  }
  if (GTK_IS_ENTRY(w)) { ++s->entries; return; }
  // Returning here keeps the labels inside a drop-down out of the label count.
  if (GTK_IS_DROP_DOWN(w)) { ++s->dropdowns; return; }
  if (GTK_IS_SWITCH(w)) { ++s->switches; return; }
  if (GTK_IS_LABEL(w)) {
    const char* t = gtk_label_get_text(GTK_LABEL(w));
    ++s->labels;
    if (strcmp(t, first0) == 0) s->has_title_0 = 0;
    if (strcmp(t, first1) == 0) s->has_title_0 = 1;
    if (strcmp(t, last0) == 0) s->has_title_last = 0;
    if (strcmp(t, last1) == 0) s->has_title_last = 1;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
    walk(c, s, first0, first1, last0, last1);
}

static Seen look(void) {
  char f0[64], f1[64], l0[64], l1[64];
  script_title(0, 0, f0, sizeof f0);
  script_title(0, 1, f1, sizeof f1);
  script_title(kFormRows - 1, 0, l0, sizeof l0);
  script_title(kFormRows - 1, 1, l1, sizeof l1);
  Seen s = {0};
  // Zero is a real generation, so "not seen" needs a value of its own.
  s.has_title_0 = s.has_title_last = -1;
  walk(the_window, &s, f0, f1, l0, l1);
  return s;
}

// A missing stepper gives -1, which never equals 7, so the caller keeps waiting.
static double spin_value(GtkWidget* spin) { return spin ? gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)) : -1; }

static GtkWidget* first_spin(GtkWidget* w) {
  if (GTK_IS_SPIN_BUTTON(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    GtkWidget* f = first_spin(c);
    if (f) return f;
  }
  return NULL;
}

static gboolean next_case(gpointer data) {
  (void)data;
  frames_waited = 0;
  // Taken just before the operation, so its own run time is part of the result.
  t0 = now_ms();
  if (phase == 1) ops->relabel();
  else ops->commit_one();
  // Asks for a frame, because the result is only checked after a paint.
  gtk_widget_queue_draw(the_window);
  return G_SOURCE_REMOVE;
}

static void fail(const char* what) {
  fprintf(stderr, "bench forms: %s\n", what);
  // _exit does not flush stdio, so results already printed would be lost in a pipe without this.
  fflush(stdout);
  _exit(1);
}

static void on_after_paint(GdkFrameClock* clock, gpointer data) {
  (void)clock;
  (void)data;
  // Read before the tree walk, so the cost of inspecting is not added to the time.
  const double now = now_ms();
  if (phase == 3) return;
  Seen s = look();
  if (phase == 0) {
    // Waits for the first title and a full quarter of the rows as steppers, 250 of 1000. Frames
    // are not counted in this phase; only the watchdog limits it.
    if (s.has_title_0 != 0 || s.spins < kFormRows / 4) return;
    printf("first_frame_ms %.3f\n", now - start_ms);
    printf("entries %d\nspins %d\ndropdowns %d\nswitches %d\nlabels %d\n", s.entries, s.spins, s.dropdowns,
           s.switches, s.labels);
    GtkWidget* spin = first_spin(the_window);
    graphene_point_t p = GRAPHENE_POINT_INIT(0, 0), out;
    // Maps the stepper's top left corner into window coordinates; x shows where the control column
    // starts.
    if (!spin || !gtk_widget_compute_point(spin, the_window, &p, &out)) fail("no stepper to place");
    printf("control_x %.1f\n", out.x);
    fflush(stdout);
    phase = 1;
    g_timeout_add(kGapMs, next_case, NULL);
    return;
  }
  if (phase == 1) {
    // Both ends of the form must show the edited title, so a partly applied relabel does not count
    // as finished.
    if (s.has_title_0 != 1 || s.has_title_last != 1) {
      if (++frames_waited > kMaxFrames) fail("relabel: the titles never showed");
      return;
    }
    printf("relabel_ms %.3f\n", now - t0);
    phase = 2;
    g_timeout_add(kGapMs, next_case, NULL);
    return;
  }
  if (spin_value(s.spin_commit) != 7) {
    if (++frames_waited > kMaxFrames) fail("commit: the stepper never showed 7");
    return;
  }
  printf("commit_ms %.3f\n", now - t0);
  printf("peak_mb %.2f\n", peak_mb());
  fflush(stdout);
  phase = 3;
  _exit(0);
}

static void on_map(GtkWidget* window, gpointer data) {
  (void)data;
  // A widget has a frame clock only once it is realized, which is why this waits for the map.
  g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(on_after_paint), NULL);
}

// Covers the case where painting stops altogether, which the frame limit cannot notice because it
// only advances on a paint.
static gboolean watchdog(gpointer data) {
  (void)data;
  fprintf(stderr, "bench forms: no frame showed the case in time (phase %d)\n", phase);
  _exit(1);
}

void script_watch(GtkWidget* window, const FormOps* the_ops) {
  // Only the pointer is kept, so the table must outlive the run.
  ops = the_ops;
  the_window = window;
  if (gtk_widget_get_mapped(window)) on_map(window, NULL);
  else g_signal_connect(window, "map", G_CALLBACK(on_map), NULL);
  g_timeout_add_seconds(120, watchdog, NULL);
}
