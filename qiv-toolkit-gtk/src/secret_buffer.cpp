// The text of a secure field. GTK 4.8's AT-SPI text interface reads a password entry's text
// through its buffer and hands the real characters to any client on the accessibility bus; a
// screen reader then speaks the password whenever the field is focused (Orca 43 says
// "hunter2"). Our buffer answers every reader with one mask character per character typed and
// keeps the secret in the entry buffer's own storage for the engine (`editable_text`).
// The entry keeps its password role, so a screen reader does not echo typed characters.
#include <cstring>
#include <string>

#include "internal.hpp"

namespace qiv_toolkit_gtk {

struct QivSecretBuffer {
  GtkEntryBuffer parent_instance;
  std::string* masked;
};
struct QivSecretBufferClass {
  GtkEntryBufferClass parent_class;
};

G_DEFINE_TYPE(QivSecretBuffer, qiv_secret_buffer, GTK_TYPE_ENTRY_BUFFER)

namespace {

constexpr std::string_view kMask = "\u2022";

const char* masked_text(GtkEntryBuffer* buffer, gsize* n_bytes) {
  auto* self = reinterpret_cast<QivSecretBuffer*>(buffer);
  guint chars = GTK_ENTRY_BUFFER_CLASS(qiv_secret_buffer_parent_class)->get_length(buffer);
  self->masked->clear();
  for (guint i = 0; i < chars; ++i) self->masked->append(kMask);
  if (n_bytes) *n_bytes = self->masked->size();
  return self->masked->c_str();
}

void secret_finalize(GObject* object) {
  delete reinterpret_cast<QivSecretBuffer*>(object)->masked;
  G_OBJECT_CLASS(qiv_secret_buffer_parent_class)->finalize(object);
}

}  // namespace

void qiv_secret_buffer_class_init(QivSecretBufferClass* klass) {
  GTK_ENTRY_BUFFER_CLASS(klass)->get_text = masked_text;
  G_OBJECT_CLASS(klass)->finalize = secret_finalize;
}

void qiv_secret_buffer_init(QivSecretBuffer* self) { self->masked = new std::string(); }

void protect_secret(GtkWidget* password_entry) {
  GtkEditable* delegate = gtk_editable_get_delegate(GTK_EDITABLE(password_entry));
  if (!delegate || !GTK_IS_TEXT(delegate)) return;
  GtkEntryBuffer* buffer = GTK_ENTRY_BUFFER(g_object_new(qiv_secret_buffer_get_type(), nullptr));
  gtk_text_set_buffer(GTK_TEXT(delegate), buffer);
  g_object_unref(buffer);
}

std::string editable_text(GtkEditable* editable) {
  GtkEditable* delegate = gtk_editable_get_delegate(editable);
  if (delegate && GTK_IS_TEXT(delegate)) {
    GtkEntryBuffer* buffer = gtk_text_get_buffer(GTK_TEXT(delegate));
    if (G_TYPE_CHECK_INSTANCE_TYPE(buffer, qiv_secret_buffer_get_type())) {
      gsize n = 0;
      const char* text = GTK_ENTRY_BUFFER_CLASS(qiv_secret_buffer_parent_class)->get_text(buffer, &n);
      return std::string(text ? text : "", n);
    }
  }
  const char* text = gtk_editable_get_text(editable);
  return text ? text : "";
}

}  // namespace qiv_toolkit_gtk
