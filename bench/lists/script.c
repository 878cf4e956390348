// The cases of scripts/bench lists (see script.h).
#include "script.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Changes start this long after the last frame, so the frame clock's pacing adds no wait.
enum { kRows = 100000, kAppend = 1000, kScrollRows = 10000, kMaxFrames = 600, kGapMs = 20 };

// Changes a long list step by step and times each change to the frame that shows it.
// script_start_clock, script_begin and script_watch must be called in that order; after that the
// GTK main loop drives everything. A timer makes a change in rows and in the program's list, and
// on_after_paint compares the labels on screen with rows until they agree, prints the time and
// schedules the next step. After the last case it scrolls page by page, and finish() prints the
// summary and exits the process.
static const ScriptOps* ops;
// The expected list: it owns its texts, has room for kRows + kAppend entries, and only the first
// count are live.
static ScriptRow* rows;
static int count;
static double start_ms;
static double rss_before_mb;
static GtkWidget* the_view;
static GtkWidget* the_scrolled;
static int failed;

typedef enum { WAIT_FIRST, WAIT_CHANGE, SCROLLING, DONE } Phase;
// DONE also marks the pause between steps, so frames painted before the next change are ignored.
static Phase phase = WAIT_FIRST;
static int step;          // the case being timed
static double t0;         // when the change was made
static int frames_waited;
static double* scroll_frames;
static int scroll_n;
static double last_step;
static double rss_first_mb;
// Index of the top row at the last counted scroll step; a step counts only once the top row is
// beyond it.
static int shown_first;
static gboolean scroll_step(gpointer data);

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static double rss_mb(void) {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  // statm counts pages: 25600 resident pages of 4096 bytes give 100 MB. A failed read gives 0.
  return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void script_start_clock(void) { start_ms = now_ms(); }

static void set_row(int i, int key, const char* prefix) {
  char buf[48];
  snprintf(buf, sizeof buf, "%s %d", prefix, key);
  // Entries never filled before are NULL from g_new0, which g_free accepts.
  g_free(rows[i].text);
  rows[i].key = key;
  rows[i].text = g_strdup(buf);
}

void script_begin(const ScriptOps* the_ops) {
  ops = the_ops;
  // Taken before the rows exist, so the later memory per row includes the script's own copy of the
  // data.
  rss_before_mb = rss_mb();
  rows = g_new0(ScriptRow, kRows + kAppend);
  count = kRows;
  for (int i = 0; i < count; ++i) set_row(i, i, "Row");
  ops->replace_all(rows, count);
}

// ---- what the view shows

static GtkWidget* first_label(GtkWidget* w) {
  if (GTK_IS_LABEL(w)) return w;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
    GtkWidget* l = first_label(c);
    if (l) return l;
  }
  return NULL;
}

typedef struct {
  double y;
  const char* text;
} Shown;

static int by_y(const void* a, const void* b) {
  double d = ((const Shown*)a)->y - ((const Shown*)b)->y;
  // Returns the sign rather than the difference, since 0.4 cast to int would read as equal.
  return d < 0 ? -1 : d > 0;
}

// Counts every row widget the view holds, including those outside the visible area.
static int realized_rows(void) {
  int n = 0;
  for (GtkWidget* c = gtk_widget_get_first_child(the_view); c; c = gtk_widget_get_next_sibling(c))
    if (strcmp(G_OBJECT_TYPE_NAME(c), "GtkListItemWidget") == 0) ++n;
  return n;
}

// The visible rows' texts from the top; how many there are.
static int visible(Shown* out, int max) {
  int n = 0;
  const double height = gtk_widget_get_height(the_scrolled);
  for (GtkWidget* c = gtk_widget_get_first_child(the_view); c && n < max; c = gtk_widget_get_next_sibling(c)) {
    if (!gtk_widget_get_mapped(c) || !gtk_widget_get_child_visible(c)) continue;
    graphene_rect_t r;
    if (!gtk_widget_compute_bounds(c, the_scrolled, &r)) continue;
    // Rows that show half a pixel or less at either edge are left out: one ending at y 0.3 is
    // skipped.
    if (r.origin.y + r.size.height <= 0.5 || r.origin.y >= height - 0.5) continue;
    GtkWidget* l = first_label(c);
    if (!l) continue;
    out[n].y = r.origin.y;
    // Borrowed from the label, so it is good only until the label changes; callers use it within
    // the same frame.
    out[n].text = gtk_label_get_text(GTK_LABEL(l));
    ++n;
  }
  // Child order is not relied on to follow screen order.
  qsort(out, (size_t)n, sizeof *out, by_y);
  return n;
}

// The rows shown from the top are consecutive rows of the list, the first at `first`.
static int shows_rows(int* first_out) {
  Shown shown[256];
  const int n = visible(shown, 256);
  if (n < 3) return 0;
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(the_scrolled));
  // 21 rows with the first at y -10 and the last at 490 give 500 / 20 = 25 per row. Scrolled to
  // 260, the guess is (260 - 10) / 25 = 10.
  const double row_h = (shown[n - 1].y - shown[0].y) / (n - 1);
  int guess = row_h > 0 ? (int)((gtk_adjustment_get_value(adj) + shown[0].y) / row_h + 0.5) : 0;
  int first = -1;
  // Searches outward from the guess on both sides, since the scroll position and row height are
  // only estimates.
  for (int d = 0; d < count && first < 0; ++d) {
    int a = guess - d, b = guess + d;
    if (a >= 0 && a < count && strcmp(rows[a].text, shown[0].text) == 0) first = a;
    else if (b >= 0 && b < count && strcmp(rows[b].text, shown[0].text) == 0) first = b;
    if (d > 64 && first < 0) d = count;  // not near: not shown yet
  }
  if (first < 0) return 0;
  for (int k = 0; k < n; ++k)
    if (first + k >= count || strcmp(rows[first + k].text, shown[k].text) != 0) return 0;
  // Written only on success, so callers preset their variable to -1.
  if (first_out) *first_out = first;
  return 1;
}

// ---- the cases

static const char* const kCases[] = {"replace", "update", "swap", "remove", "append"};
enum { kCaseCount = 5 };

// Edits rows before telling the program, so on_after_paint already compares against the new state.
static void make_change(int which) {
  switch (which) {
    case 0:
      for (int i = 0; i < count; ++i) set_row(i, 1000000 + i, "Item");
      ops->replace_all(rows, count);
      break;
    case 1:
      // Every tenth row gets a suffix, "Item 1000000" becoming "Item 1000000 *". Keys stay the
      // same, and the whole list is passed again, so the program is not told which rows changed.
      for (int i = 0; i < count; i += 10) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s *", rows[i].text);
        g_free(rows[i].text);
        rows[i].text = g_strdup(buf);
      }
      ops->replace_all(rows, count);
      break;
    case 2: {
      // Swapping whole structs moves the text pointers along, so nothing is copied or freed.
      ScriptRow t = rows[3];
      rows[3] = rows[7];
      rows[7] = t;
      ops->swapped(rows, count, 3, 7);
      break;
    }
    case 3:
      g_free(rows[5].text);
      // Closes the gap at 5: with 100000 rows, the 99994 from index 6 on move down by one.
      memmove(rows + 5, rows + 6, sizeof *rows * (size_t)(count - 6));
      --count;
      // The last text now belongs to the entry before it. Without this, set_row in the append case
      // would free a string still in use.
      rows[count].text = NULL;
      ops->removed(rows, count, 5);
      break;
    case 4: {
      // Kept because set_row's argument advances count; the new rows start at the old end.
      const int from = count;
      for (int i = 0; i < kAppend; ++i) set_row(count++, 2000000 + i, "More");
      ops->appended(rows, count, from);
      break;
    }
  }
}

static gboolean next_case(gpointer data) {
  (void)data;
  if (step < kCaseCount) {
    frames_waited = 0;
    phase = WAIT_CHANGE;
    // Started before make_change, so the time includes the script's own rewriting of rows.
    t0 = now_ms();
    make_change(step);
    return G_SOURCE_REMOVE;
  }
  // Scrolling: a page per frame until 10 000 rows went by.
  scroll_frames = g_new0(double, kMaxFrames);
  shown_first = 0;
  return scroll_step(NULL);
}

static int cmp_double(const void* a, const void* b) {
  double d = *(const double*)a - *(const double*)b;
  return d < 0 ? -1 : d > 0;
}

static void finish(void) {
  phase = DONE;
  double sum = 0;
  for (int i = 0; i < scroll_n; ++i) sum += scroll_frames[i];
  qsort(scroll_frames, (size_t)scroll_n, sizeof(double), cmp_double);
  printf("scroll_mean_ms %.3f\n", scroll_n ? sum / scroll_n : 0.0);
  // With 200 samples this picks index 190 of the sorted times.
  printf("scroll_p95_ms %.3f\n", scroll_n ? scroll_frames[(int)(scroll_n * 0.95)] : 0.0);
  printf("rss_scrolled_mb %.2f\n", rss_mb());
  // _exit does not flush stdio, so the output would be lost without this.
  fflush(stdout);
  _exit(failed ? 1 : 0);
}

static void on_after_paint(GdkFrameClock* clock, gpointer data) {
  (void)clock;
  (void)data;
  // Read first, so the cost of checking the rows is not part of the result.
  const double now = now_ms();
  if (phase == WAIT_FIRST) {
    if (!shows_rows(NULL)) return;
    printf("build_ms %.3f\n", now - start_ms);
    rss_first_mb = rss_mb();
    const int realized = realized_rows();
    printf("rss_first_mb %.2f\n", rss_first_mb);
    printf("realized_rows %d\n", realized);
    printf("rss_per_row_kb %.2f\n", realized ? (rss_first_mb - rss_before_mb) * 1024.0 / realized : 0.0);
    fflush(stdout);
    g_timeout_add(kGapMs, next_case, NULL);
    phase = DONE;
    return;
  }
  if (phase == WAIT_CHANGE) {
    int first = -1;
    if (!shows_rows(&first) || (step == 0 && first >= 0 && rows[first].key < 1000000)) {
      // Gives up on the 601st painted frame that does not match.
      if (++frames_waited > kMaxFrames) {
        fprintf(stderr, "bench lists: %s: the visible rows never showed the change\n", kCases[step]);
        failed = 1;
        finish();
      }
      return;
    }
    printf("%s_ms %.3f\n", kCases[step], now - t0);
    fflush(stdout);
    ++step;
    phase = DONE;
    g_timeout_add(kGapMs, next_case, NULL);
    return;
  }
  if (phase == SCROLLING) {
    int first = -1;
    if (!shows_rows(&first)) {
      if (++frames_waited > kMaxFrames) {
        fprintf(stderr, "bench lists: scroll: the visible rows do not match the list\n");
        failed = 1;
        finish();
      }
      return;
    }
    if (first <= shown_first) {  // this frame does not show the step yet
      if (++frames_waited > kMaxFrames) {
        fprintf(stderr, "bench lists: scroll: a step was never shown\n");
        failed = 1;
        finish();
      }
      return;
    }
    scroll_frames[scroll_n++] = now - last_step;
    shown_first = first;
    // The frame limit also keeps scroll_n inside the kMaxFrames entries of scroll_frames.
    if (first >= kScrollRows || scroll_n >= kMaxFrames) return finish();
    phase = DONE;
    g_timeout_add(kGapMs, scroll_step, NULL);
  }
}

static gboolean scroll_step(gpointer data) {
  (void)data;
  GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(the_scrolled));
  phase = SCROLLING;
  frames_waited = 0;
  last_step = now_ms();
  // A 600 pixel page of 25 pixel rows moves on by 24 rows; GTK clamps the value at the end of the
  // list.
  gtk_adjustment_set_value(adj, gtk_adjustment_get_value(adj) + gtk_adjustment_get_page_size(adj));
  return G_SOURCE_REMOVE;
}

static void on_map(GtkWidget* window, gpointer data) {
  (void)data;
  // A widget has a frame clock only once it is realized, which being mapped guarantees.
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), NULL);
}

static gboolean watchdog(gpointer data) {
  (void)data;
  fprintf(stderr, "bench lists: no frame showed the expected rows in time (case %d)\n", step);
  _exit(1);
}

void script_watch(GtkWidget* window, GtkWidget* view, GtkWidget* scrolled) {
  the_view = view;
  the_scrolled = scrolled;
  // The window may or may not be on screen yet, depending on the calling program.
  if (gtk_widget_get_mapped(window)) on_map(window, NULL);
  else g_signal_connect(window, "map", G_CALLBACK(on_map), NULL);
  // One limit for the whole run. The frame counters advance only when something is painted, so
  // this ends a run whose frames stop coming.
  g_timeout_add_seconds(120, watchdog, NULL);
}
