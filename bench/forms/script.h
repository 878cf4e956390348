// The cases of scripts/bench forms, shared by the qiv program and the hand-written peer: a form
// of 1 000 labeled rows (text fields, steppers, pickers and toggles, 25 rows to a section) in a
// 640 × 800 window. The script times each case to the frame clock's after-paint of the frame
// that shows it and prints "name value" lines:
//
//   first_frame_ms  process start to the first frame showing the form
//   relabel_ms      every row's title changed, to the frame showing them
//   commit_ms       one stepper's value changed, to the frame showing it
//   peak_mb         the process's peak resident memory at the end
//   entries, spins, dropdowns, switches, labels   widget counts in the window
//   control_x       the first stepper's x in the window (the control column)
#ifndef QIV_BENCH_FORMS_SCRIPT_H
#define QIV_BENCH_FORMS_SCRIPT_H

#include <gtk/gtk.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kFormRows = 1000, kSectionRows = 25, kCommitRow = 501 };

typedef struct {
  void (*relabel)(void);     // every title becomes script_title(i, 1)
  void (*commit_one)(void);  // the stepper of row kCommitRow shows 7
} FormOps;

// The title of row i (0-based) before (generation 0) and after the relabel.
void script_title(int i, int generation, char* out, size_t size);
void script_start_clock(void);
// Times the cases once `window` shows; exits the process when done (status 1 on a failed check).
void script_watch(GtkWidget* window, const FormOps* ops);

#ifdef __cplusplus
}
#endif

#endif
