// Presentations: alerts and prompts on GtkMessageDialog (modal, transient for the anchor's
// window and destroyed with it, as GNOME attaches a sheet), file panels on GtkFileChooserNative
// (the portal where one runs). Each ends exactly once with a Presented: its answer, or none when
// it is cancelled, dismissed, hidden or destroyed with its window.
#include "internal.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_process/ffi_guard.hpp"

namespace qiv_toolkit_gtk {
namespace {

using qiv_spec::PresentResult;
using qiv_spec::PresentSpec;

struct Presentation {
  Gtk* gtk = nullptr;
  std::uint64_t id = 0;
  GObject* object = nullptr;  // the dialog (a GtkWindow) or the chooser (owned, a reference)
  GtkWidget* entry = nullptr;  // a prompt's text
  bool done = false;
};

constexpr const char* kKey = "qiv-presentation";

Presentation* presentation_of(gpointer object) {
  return static_cast<Presentation*>(g_object_get_data(G_OBJECT(object), kKey));
}

// Sends the one answer; later calls do nothing.
void finish(Presentation* p, PresentResult result) {
  if (!p || p->done) return;
  p->done = true;
  GtkAccess::state(*p->gtk).dialogs.erase(p->id);
  p->gtk->emit(qiv_spec::NodeId::none(), qiv_spec::ev::Presented{p->id, std::move(result)});
}

std::string text(std::string_view key) { return qiv_localization::t(key); }

// ---- alerts and prompts

void dialog_response(GtkDialog* dialog, int response, gpointer) {
  qiv_process::guard([&] {
    Presentation* p = presentation_of(dialog);
    if (!p) return;
    PresentResult result;
    // Negative responses (Escape, closing, a dismissal) answer none.
    if (p->entry) {
      if (response == 1) result.value = PresentResult::Text{gtk_editable_get_text(GTK_EDITABLE(p->entry))};
    } else if (response >= 0) {
      result.value = PresentResult::Button{static_cast<std::uint32_t>(response)};
    }
    finish(p, std::move(result));
    gtk_window_destroy(GTK_WINDOW(dialog));
  });
}

// A dialog that goes without an answer (destroyed with its window, dismissed) answers none.
void dialog_destroyed(GtkWidget* dialog, gpointer) {
  qiv_process::guard([&] { finish(presentation_of(dialog), PresentResult{}); });
}

void show_message(Gtk& gtk, Gtk::State& state, std::uint64_t id, GtkWindow* parent, const PresentSpec& spec) {
  const auto* alert = std::get_if<PresentSpec::Alert>(&spec.value);
  const auto* prompt = std::get_if<PresentSpec::Prompt>(&spec.value);
  const std::string& title = alert ? alert->title : prompt->title;
  const std::string& message = alert ? alert->message : prompt->message;
  GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", title.c_str());
  if (!message.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", message.c_str());
  auto* p = new Presentation{&gtk, id, G_OBJECT(dialog)};
  int buttons = 0;
  if (alert) {
    std::vector<std::string> labels = alert->buttons;
    if (labels.empty()) labels.push_back(text("qiv_ok"));
    for (const auto& label : labels) gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), buttons++);
  } else {
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    p->entry = gtk_entry_new();
    gtk_editable_set_text(GTK_EDITABLE(p->entry), prompt->initial.c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(p->entry), TRUE);
    gtk_box_append(GTK_BOX(area), p->entry);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text("qiv_cancel").c_str(), buttons++);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text("qiv_ok").c_str(), buttons++);
  }
  // Return answers the confirming button (index 1) where there is one.
  if (buttons > 1) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 1);
  g_object_set_data_full(G_OBJECT(dialog), kKey, p, [](gpointer d) { delete static_cast<Presentation*>(d); });
  g_signal_connect(dialog, "response", G_CALLBACK(dialog_response), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(dialog_destroyed), nullptr);
  state.dialogs[id] = G_OBJECT(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// ---- file panels

void chooser_response(GtkNativeDialog* chooser, int response, gpointer) {
  qiv_process::guard([&] {
    Presentation* p = presentation_of(chooser);
    if (!p || p->done) return;
    PresentResult result;
    if (response == GTK_RESPONSE_ACCEPT) {
      PresentResult::Paths paths;
      GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(chooser));
      for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
        auto* file = G_FILE(g_list_model_get_item(files, i));
        // A file with no local path (a portal's remote location) comes back as its URI.
        char* where = g_file_get_path(file);
        if (!where) where = g_file_get_uri(file);
        if (where) paths.paths.emplace_back(where);
        g_free(where);
        g_object_unref(file);
      }
      if (files) g_object_unref(files);
      result.value = std::move(paths);
    }
    finish(p, std::move(result));
    g_object_unref(chooser);
  });
}

// Hiding a chooser sends no response: it ends here, unanswered.
void end_chooser(GtkNativeDialog* chooser) {
  Presentation* p = presentation_of(chooser);
  if (!p || p->done) return;
  gtk_native_dialog_hide(chooser);
  finish(p, PresentResult{});
  g_object_unref(chooser);
}

std::string filter_name(const std::vector<std::string>& extensions) {
  std::string name;
  for (const auto& ext : extensions) {
    if (!name.empty()) name += ", ";
    name += "*." + ext;
  }
  return name;
}

void show_chooser(Gtk& gtk, Gtk::State& state, std::uint64_t id, GtkWindow* parent, const PresentSpec& spec) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title, accept = text("qiv_open");
  if (const auto* open = std::get_if<PresentSpec::OpenPanel>(&spec.value)) {
    title = open->title;
  } else if (const auto* folder = std::get_if<PresentSpec::FolderPanel>(&spec.value)) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = folder->title;
  } else {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = text("qiv_save");
  }
  const std::string cancel = text("qiv_cancel");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.c_str(), parent, action, accept.c_str(), cancel.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (const auto* open = std::get_if<PresentSpec::OpenPanel>(&spec.value)) {
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), open->multiple);
    if (!open->extensions.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, filter_name(open->extensions).c_str());
      for (const auto& ext : open->extensions) gtk_file_filter_add_suffix(filter, ext.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
      g_object_unref(filter);
    }
  }
  if (const auto* save = std::get_if<PresentSpec::SavePanel>(&spec.value))
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), save->suggested_name.c_str());
  auto* p = new Presentation{&gtk, id, G_OBJECT(chooser)};
  g_object_set_data_full(G_OBJECT(chooser), kKey, p, [](gpointer d) { delete static_cast<Presentation*>(d); });
  g_signal_connect(chooser, "response", G_CALLBACK(chooser_response), nullptr);
  // A chooser outlives nothing it belongs to: its window going ends it.
  if (parent)
    g_signal_connect_object(parent, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer c) {
                              qiv_process::guard([&] { end_chooser(GTK_NATIVE_DIALOG(c)); });
                            }),
                            chooser, G_CONNECT_DEFAULT);
  state.dialogs[id] = G_OBJECT(chooser);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void Gtk::present(qiv_spec::NodeId node, std::uint64_t id, const PresentSpec& spec) {
  check_main();
  // A second presentation with the id replaces nothing: the first keeps its answer.
  if (state_->dialogs.contains(id)) return;
  WindowRecord* rec = find_window(node);
  GtkWidget* window = rec ? rec->window : primary_window();
  GtkWindow* parent = window ? GTK_WINDOW(window) : nullptr;
  if (std::holds_alternative<PresentSpec::Alert>(spec.value) || std::holds_alternative<PresentSpec::Prompt>(spec.value))
    show_message(*this, *state_, id, parent, spec);
  else
    show_chooser(*this, *state_, id, parent, spec);
}

void Gtk::dismiss(qiv_spec::NodeId, std::uint64_t id) {
  check_main();
  auto it = state_->dialogs.find(id);
  if (it == state_->dialogs.end()) return;
  GObject* object = it->second;
  if (GTK_IS_WINDOW(object)) gtk_window_destroy(GTK_WINDOW(object));
  else end_chooser(GTK_NATIVE_DIALOG(object));
}

void end_presentations(Gtk& gtk) {
  auto& dialogs = GtkAccess::state(gtk).dialogs;
  while (!dialogs.empty()) {
    const std::uint64_t id = dialogs.begin()->first;
    gtk.dismiss(qiv_spec::NodeId::none(), id);
    dialogs.erase(id);  // in case it was not one of ours
  }
}

}  // namespace qiv_toolkit_gtk
