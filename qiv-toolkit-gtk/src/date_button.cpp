// The native date picker: a GtkMenuButton labelled with the engine's text for the date (the
// application's locale, never LC_TIME) opening a GtkPopover with a GtkCalendar.
//
//   calendar "day-selected" → Control "datepicker:value" with the ISO date
// Dates reaching GDateTime are clamped first (year 1–9999, month 1–12, a day the month has),
// so g_date_time_new_utc never answers NULL.
#include "qiv_process/ffi_guard.hpp"
#include "renderers.hpp"

namespace qiv_toolkit_gtk {
namespace {

namespace p = qiv_spec::props;
using qiv_spec::controls::datetime::QivDate;

// Shows a date as a button with a calendar in its popover and reports the day that gets selected.
// The view's widget is the button, so create stores the calendar in the button's renderer data,
// and connect, apply and read_native fetch it from there; create must therefore run first. The
// label and the calendar's day are set independently of each other: apply takes the label as
// finished text and does not derive it from the date.
struct DateData {
  GtkWidget* calendar = nullptr;
};

// Selecting a day can fire "day-selected" and so reach on_day, which emits only when reporting()
// returns a state.
void select(GtkWidget* calendar, QivDate date) {
  QivDate d = date.clamped();
  GDateTime* dt = g_date_time_new_utc(d.year, d.month, d.day, 0, 0, 0);
  if (!dt) return;
  gtk_calendar_select_day(GTK_CALENDAR(calendar), dt);
  g_date_time_unref(dt);
}

void on_day(GtkCalendar* calendar, gpointer widget) {
  qiv_process::guard([&] {
    ViewState* vs = reporting(GTK_WIDGET(widget));
    if (!vs) return;
    GDateTime* dt = gtk_calendar_get_date(calendar);
    if (!dt) return;
    // GDateTime counts months from 1, as select() also assumes, so no offset is applied.
    QivDate d{g_date_time_get_year(dt), static_cast<std::uint8_t>(g_date_time_get_month(dt)),
              static_cast<std::uint8_t>(g_date_time_get_day_of_month(dt))};
    // Year, month and day are already copied into d, so the date can be released before the event
    // goes out.
    g_date_time_unref(dt);
    gtk_menu_button_popdown(GTK_MENU_BUTTON(vs->widget));
    emit_event(vs->node, qiv_spec::ev::Control{d.iso(), std::string(qiv_spec::ev::Control::kDatePickerValue)});
  });
}

GtkWidget* create(const qiv_spec::Props&, GtkWidget**) {
  GtkWidget* button = gtk_menu_button_new();
  GtkWidget* popover = gtk_popover_new();
  GtkWidget* calendar = gtk_calendar_new();
  gtk_popover_set_child(GTK_POPOVER(popover), calendar);
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
  // A borrowed pointer: the button owns the popover, which owns the calendar.
  renderer_data<DateData>(button).calendar = calendar;
  return button;
}

void connect(ViewState& vs) {
  g_signal_connect(renderer_data<DateData>(vs.widget).calendar, "day-selected", G_CALLBACK(on_day), vs.widget);
}

void apply(ViewState& vs, const qiv_spec::Props& props) {
  const auto* d = props.get<p::DatePatch>();
  if (d->date) select(renderer_data<DateData>(vs.widget).calendar, *d->date);
  if (d->text) gtk_menu_button_set_label(GTK_MENU_BUTTON(vs.widget), d->text->c_str());
  if (d->enabled) gtk_widget_set_sensitive(vs.widget, *d->enabled);
}

// The proposal is ignored; the button takes its fitted size, with 60 by 22 as the minimum.
qiv_geometry::Size measure(ViewState& vs, qiv_spec::SizeProposal) { return fitting_at_least(vs.widget, 60, 22); }

void read_native(ViewState& vs, qiv_spec::NativeSnapshot& out) {
  // The label is null until a text has been set; the title is then left alone.
  if (const char* label = gtk_menu_button_get_label(GTK_MENU_BUTTON(vs.widget))) out.title = label;
  GDateTime* dt = gtk_calendar_get_date(GTK_CALENDAR(renderer_data<DateData>(vs.widget).calendar));
  if (!dt) return;
  out.value = QivDate{g_date_time_get_year(dt), static_cast<std::uint8_t>(g_date_time_get_month(dt)),
                      static_cast<std::uint8_t>(g_date_time_get_day_of_month(dt))}
                  .iso();
  g_date_time_unref(dt);
}

}  // namespace

Renderer date_renderer() { return {typeid(p::DatePatch), create, connect, apply, measure, nullptr, nullptr, read_native}; }

}  // namespace qiv_toolkit_gtk
