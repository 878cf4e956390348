// The cases of scripts/bench lists, shared by the qiv program and the hand-written peer. The
// script keeps the rows (a key and a text each) and tells the program what changed; the
// program changes its own list; the script waits for the frame clock's after-paint of the
// frame whose visible rows show the change and prints one line per measurement to stdout:
//
//   build_ms, replace_ms, update_ms, swap_ms, remove_ms, append_ms   (change to shown frame)
//   scroll_mean_ms, scroll_p95_ms                                    (per page step)
//   rss_first_mb, rss_scrolled_mb, rss_per_row_kb, realized_rows
//
// Every case checks that the visible rows show exactly the rows at their positions.
#ifndef QIV_BENCH_LISTS_SCRIPT_H
#define QIV_BENCH_LISTS_SCRIPT_H

#include <gtk/gtk.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  int key;
  char* text;
} ScriptRow;

// What the program does for each change (the rows are the script's, after the change).
typedef struct {
  void (*replace_all)(const ScriptRow* rows, int count);
  void (*swapped)(const ScriptRow* rows, int count, int a, int b);
  void (*removed)(const ScriptRow* rows, int count, int at);
  void (*appended)(const ScriptRow* rows, int count, int from);
} ScriptOps;

// At the very start of main.
void script_start_clock(void);
// Makes the first 100 000 rows and hands them to the program (before its window shows).
void script_begin(const ScriptOps* ops);
// Runs the cases once the window's frame clock runs; `view` holds the rows, `scrolled` scrolls
// them. Quits the process when done (exit status 1 when a check failed).
void script_watch(GtkWidget* window, GtkWidget* view, GtkWidget* scrolled);

#ifdef __cplusplus
}
#endif

#endif
