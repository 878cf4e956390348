#pragma once
// Real pointer and key input for tests: the X server's XTest extension makes the events, so
// they reach GTK the way a person's would. Not available without XTest or on other displays.

#include <gtk/gtk.h>

#include <initializer_list>

namespace qiv_toolkit_gtk::testing::xinput {

// Whether events can be made here (built with XTest, an X11 display that has the extension).
bool available();
// Gives the window of `widget` the keyboard focus of the X server.
void focus_window(GtkWidget* widget);
// Moves the pointer to (x, y) in `widget`'s coordinates.
void move_to(GtkWidget* widget, double x, double y);
// A press and release of a pointer button at (x, y) in `widget` (4 and 5 turn the wheel).
void click(GtkWidget* widget, double x, double y, unsigned button = 1);
// Presses, or releases, a pointer button at (x, y) in `widget` (a drag between them).
void press(GtkWidget* widget, double x, double y, unsigned button = 1);
void release(GtkWidget* widget, double x, double y, unsigned button = 1);
// A button going down (at the pointer) and up, apart.
void press(unsigned button = 1);
void release(unsigned button = 1);
// Presses the held keys, then presses and releases `keyval`, then releases the held keys.
void type_key(unsigned keyval, std::initializer_list<unsigned> held = {});

}  // namespace qiv_toolkit_gtk::testing::xinput
