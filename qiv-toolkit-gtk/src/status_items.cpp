// Status items as org.kde.StatusNotifierItem objects, their menus served by our own
// com.canonical.dbusmenu, registered with org.kde.StatusNotifierWatcher.
//
// Each item has a session-bus connection of its own (objects "/StatusNotifierItem" and
// "/MenuBar"), registered with the watcher by its unique name: closing the connection is how
// an item leaves, and the watcher sees the name go. The watcher is followed on the
// application's connection; when one comes (again) every item registers, and the engine hears
// "statusitem:hosts". Without a watcher nothing shows them, and StatusItem is Unsupported.
//
// A menu is flattened in pre-order (the root is 0). A new menu of the same shape sends only the
// properties that changed (ItemsPropertiesUpdated); another shape is a new layout revision
// (LayoutUpdated). "opened" and "closed" on the root drive the engine's menu tracking.
#include <cmath>

#include "image_views.hpp"
#include "internal.hpp"
#include "qiv_process/ffi_guard.hpp"
#include "qiv_process/log.hpp"
#include "qiv_spec/asset_resolution.hpp"
#include "qiv_spec/registry.hpp"
#include "qiv_spec/symbol.hpp"
#include "status_items.hpp"

namespace qiv_toolkit_gtk {
namespace {

constexpr std::string_view kTarget = "qiv_toolkit_gtk::status";
// Both the bus name that watch_watcher follows and the interface name of the registration call, so
// the one constant serves as destination and as interface.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// Used twice, and the two must agree: open_item exports the menu object at this path, and the
// item's Menu property tells the host to look for it here.
constexpr const char* kMenuPath = "/MenuBar";

// GDBus checks incoming calls and property reads against this description before it calls our
// handlers. A property added here therefore needs a branch in item_property, and a signal emitted
// by update_item should be declared here with the same argument types.
constexpr const char* kItemXml = R"xml(<node>
<interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
</interface>
</node>)xml";

// The argument types here are the contract for menu_call: its g_variant_get formats must match the
// "in" arguments and its reply tuples the "out" ones. Event declares no "out" argument, which is
// why its reply may stay null there.
constexpr const char* kMenuXml = R"xml(<node>
<interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
    <arg type="i" name="parentId" direction="in"/>
    <arg type="i" name="recursionDepth" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="u" name="revision" direction="out"/>
    <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="as" name="propertyNames" direction="in"/>
    <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="name" direction="in"/>
    <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
    <arg type="i" name="id" direction="in"/>
    <arg type="s" name="eventId" direction="in"/>
    <arg type="v" name="data" direction="in"/>
    <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
    <arg type="a(isvu)" name="events" direction="in"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
    <arg type="i" name="id" direction="in"/>
    <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
    <arg type="ai" name="ids" direction="in"/>
    <arg type="ai" name="updatesNeeded" direction="out"/>
    <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
    <arg type="a(ia{sv})" name="updatedProps"/>
    <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
    <arg type="u" name="revision"/>
    <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
    <arg type="i" name="id"/>
    <arg type="u" name="timestamp"/>
  </signal>
</interface>
</node>)xml";

// Gives null when the XML does not parse. open_item takes interfaces[0] of the result, so each
// constant has to parse and to declare the interface it stands for first.
GDBusNodeInfo* node_info(const char* xml) {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
  return info;
}

}  // namespace

// ---- menus

// One flattened menu node: its properties (printed values, for comparing) and children.
struct MenuNode {
  // GVariant text of each value in props, under the same key. update_item compares these strings
  // to decide which properties to send.
  std::map<std::string, std::string> printed;
  std::map<std::string, GVariant*> props;  // referenced
  std::vector<int> children;
  // What a click sends; 0 means nothing to send. It is kept out of props because the host has no
  // use for it, so a changed action alone causes no signal.
  std::uint64_t action = 0;
  std::string shape;  // what may not change for a property update: type, toggle type, submenu
  // The node holds one reference on each value in props and gives it back in the destructor. A
  // copy would give the same references back twice, so copying is deleted and nodes can only be
  // moved, as the vector in FlatMenu does when it grows.
  MenuNode() = default;
  MenuNode(const MenuNode&) = delete;
  MenuNode(MenuNode&& o) noexcept
      : printed(std::move(o.printed)), props(std::move(o.props)), children(std::move(o.children)), action(o.action),
        shape(std::move(o.shape)) {
    // The moved-from node is still destroyed, and its destructor unrefs whatever props holds.
    // Clearing the map makes certain that the references now belong to the new node alone.
    o.props.clear();
  }
  ~MenuNode() {
    for (auto& [_, v] : props) g_variant_unref(v);
  }
  // Takes over a floating value, as the g_variant_new functions return it, by sinking it. The text
  // is printed with type annotations, so values that differ only in type also differ in print: an
  // int32 1 prints as "1", a uint32 1 as "uint32 1". Setting a name again drops the reference on
  // the earlier value.
  void set(const char* name, GVariant* value) {
    g_variant_ref_sink(value);
    gchar* text = g_variant_print(value, TRUE);
    printed[name] = text;
    g_free(text);
    if (auto it = props.find(name); it != props.end()) g_variant_unref(it->second);
    props[name] = value;
  }
};

struct FlatMenu {
  // The index in this vector is the menu id used on the bus, with the root at 0. Ids are only
  // meaningful for the current layout, hence the range checks wherever a host passes one in.
  std::vector<MenuNode> nodes;
  // True when both menus have the same tree and the same shape at every id, so that an id means
  // the same position in both. Toggling a check mark keeps the shape "checkmark" and passes; an
  // entry that gains one goes from "standard" to "checkmark" and needs a new layout.
  bool same_shape(const FlatMenu& o) const {
    if (nodes.size() != o.nodes.size()) return false;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].children != o.nodes[i].children || nodes[i].shape != o.nodes[i].shape) return false;
    return true;
  }
};

namespace {

// Appends the items below the node `parent`, descending into a submenu before going on to its next
// sibling. For A, B with C and D inside, then E, the ids are A 1, B 2, C 3, D 4, E 5; the root's
// children are 1, 2, 5 and B's are 3, 4.
void flatten_into(FlatMenu& flat, int parent, const std::vector<qiv_spec::MenuItem>& items) {
  for (const auto& item : items) {
    int id = static_cast<int>(flat.nodes.size());
    flat.nodes.emplace_back();
    flat.nodes[static_cast<std::size_t>(parent)].children.push_back(id);
    // Looks the node up by index each time instead of holding a reference: the recursive call and
    // later items append to the vector, and when it reallocates a held reference would dangle.
    auto node = [&]() -> MenuNode& { return flat.nodes[static_cast<std::size_t>(id)]; };
    if (item.is_separator()) {
      node().set("type", g_variant_new_string("separator"));
      node().shape = "separator";
    } else if (const auto* sub = item.sub()) {
      node().set("label", g_variant_new_string(escaped_menu_label(sub->title).c_str()));
      node().set("children-display", g_variant_new_string("submenu"));
      node().shape = "submenu";
      flatten_into(flat, id, sub->items);
    } else if (const auto* e = item.entry()) {
      node().set("label", g_variant_new_string(escaped_menu_label(e->title).c_str()));
      // An entry without an action is shown disabled even when the engine has it enabled, since a
      // click on it would have nothing to send.
      node().set("enabled", g_variant_new_boolean(e->enabled && e->action != 0));
      // An unset `checked` means a plain entry; set to false it is a checkable entry that is off,
      // sent with toggle-state 0.
      if (e->checked) {
        node().set("toggle-type", g_variant_new_string("checkmark"));
        node().set("toggle-state", g_variant_new_int32(*e->checked ? 1 : 0));
        node().shape = "checkmark";
      } else {
        node().shape = "standard";
      }
      // The menu carries icons by theme name only, so an icon that is not a known symbol, or a
      // symbol with no GTK icon name, leaves the entry without "icon-name".
      if (e->icon && qiv_spec::symbol_from_name(e->icon->name)) {
        std::string_view icon = qiv_spec::symbol_info(*qiv_spec::symbol_from_name(e->icon->name)).gtk_icon;
        if (!icon.empty()) node().set("icon-name", g_variant_new_string(std::string(icon).c_str()));
      }
      node().action = e->action;
    }
  }
}

FlatMenu flatten(const std::vector<qiv_spec::MenuItem>& items) {
  FlatMenu flat;
  // The root has to exist before flatten_into runs: it takes id 0, and the top-level items are
  // appended to its children.
  flat.nodes.emplace_back();
  flat.nodes[0].set("children-display", g_variant_new_string("submenu"));
  flat.nodes[0].shape = "root";
  flatten_into(flat, 0, items);
  return flat;
}

// Properties of one node, all or the named ones.
GVariant* props_of(const MenuNode& node, GVariant* names) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // Stays empty when `names` is null or an empty list, and an empty set lets every property
  // through. In the protocol, too, an empty name list asks for all of them.
  std::set<std::string> wanted;
  if (names)
    for (gsize i = 0, n = g_variant_n_children(names); i < n; ++i) {
      const gchar* name = nullptr;
      g_variant_get_child(names, i, "&s", &name);
      wanted.insert(name);
    }
  for (const auto& [name, value] : node.props)
    if (wanted.empty() || wanted.contains(name)) g_variant_builder_add(&b, "{sv}", name.c_str(), value);
  return g_variant_builder_end(&b);
}

// Builds the nested (id, properties, children) value that GetLayout returns. `depth` counts the
// levels of children to include: 0 gives the node alone, 1 its direct children without theirs, and
// a negative depth is passed on as -1 and so goes down to the leaves.
GVariant* layout_of(const FlatMenu& flat, int id, int depth, GVariant* names) {
  const MenuNode& node = flat.nodes[static_cast<std::size_t>(id)];
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0)
    for (int child : node.children)
      g_variant_builder_add(&children, "v", layout_of(flat, child, depth < 0 ? -1 : depth - 1, names));
  return g_variant_new("(i@a{sv}av)", id, props_of(node, names), &children);
}

}  // namespace

// ---- items

struct TrayItem {
  // Must be set before register_with_watcher, which reads the watcher's presence through it.
  Tray* tray = nullptr;
  qiv_spec::StatusItemSpec spec;
  GDBusConnection* bus = nullptr;  // owned
  guint item_reg = 0, menu_reg = 0;
  FlatMenu menu;
  // Layout number given out by GetLayout. It goes up only when the shape changes; property updates
  // leave it as it is.
  std::uint32_t revision = 1;
  // A registration was sent to the present watcher. It is cleared when the watcher goes or comes
  // back, so that the next one is told about the item.
  bool registered = false;
};

namespace {
// Declared early because the destructor of Tray closes its items, while the definition needs
// TrayItem and sits with the other item functions.
void close_item(TrayItem& item);
}  // namespace

struct Tray {
  Gtk* gtk = nullptr;
  GDBusConnection* app_bus = nullptr;  // the application's, referenced
  guint watch = 0;
  bool watcher = false;
  // Keyed by the spec's id. The exported D-Bus objects hold raw TrayItem pointers as their user
  // data, so items live behind unique_ptr, where their addresses stay fixed.
  std::map<std::string, std::unique_ptr<TrayItem>> items;
  GDBusNodeInfo* item_info = node_info(kItemXml);
  GDBusNodeInfo* menu_info = node_info(kMenuXml);

  // Items are closed while their TrayItem still exists, as their D-Bus handlers point at it. The
  // name watch holds a raw pointer to this Tray, so it has to end here as well.
  ~Tray() {
    for (auto& [_, item] : items) close_item(*item);
    items.clear();
    if (watch) g_bus_unwatch_name(watch);
    if (app_bus) g_object_unref(app_bus);
    g_dbus_node_info_unref(item_info);
    g_dbus_node_info_unref(menu_info);
  }
};

namespace {

// Sends a Control event that belongs to no view. The value is the item's id for menu tracking, and
// "1" or "0" when a watcher comes or goes.
void report(std::string value, std::string_view name) {
  emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Control{std::move(value), std::string(name), 0});
}

// ARGB32 in network byte order, not premultiplied, as the protocol has it.
GVariant* pixmaps_of(const qiv_spec::StatusItemSpec& spec) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  // An icon reaches the host in one of two ways: a known symbol goes by name through icon_name_of,
  // and anything else is tried as an image file here. With no icon, an unresolved file or no
  // texture, the array is empty.
  if (spec.icon && !qiv_spec::symbol_from_name(spec.icon->name)) {
    if (auto path = qiv_spec::resolve_image_file(spec.icon->name)) {
      if (GdkTexture* texture = admitted_icon_texture(*path, 32)) {
        int w = gdk_texture_get_width(texture), h = gdk_texture_get_height(texture);
        std::vector<guchar> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        gdk_texture_download(texture, pixels.data(), static_cast<gsize>(w) * 4);
        g_object_unref(texture);
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
          // Cairo's ARGB32: a native-endian premultiplied word.
          guint32 word = *reinterpret_cast<const guint32*>(&pixels[i]);
          // The whole word is read before the writes below, which reuse the same four bytes for A,
          // R, G, B in that order on any byte order of the machine.
          guint a = word >> 24, r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, bl = word & 0xff;
          // Undoes the premultiplication: alpha 128 with red 64 becomes 64 * 255 / 128 = 127.
          // Alpha 255 needs no change, and alpha 0 is left out because it would divide by zero.
          if (a > 0 && a < 255) {
            r = r * 255 / a;
            g = g * 255 / a;
            bl = bl * 255 / a;
          }
          pixels[i] = static_cast<guchar>(a);
          pixels[i + 1] = static_cast<guchar>(r);
          pixels[i + 2] = static_cast<guchar>(g);
          pixels[i + 3] = static_cast<guchar>(bl);
        }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1);
        g_variant_builder_add(&b, "(ii@ay)", w, h, bytes);
      }
    }
  }
  return g_variant_builder_end(&b);
}

std::string icon_name_of(const qiv_spec::StatusItemSpec& spec) {
  if (!spec.icon) return {};
  auto symbol = qiv_spec::symbol_from_name(spec.icon->name);
  return symbol ? std::string(qiv_spec::symbol_info(*symbol).gtk_icon) : std::string{};
}

// An item with an action of its own is not a pure menu even when it also has one: the host should
// then call Activate on a click instead of opening the menu.
bool is_menu(const qiv_spec::StatusItemSpec& spec) { return !spec.menu.empty() && !spec.action; }

GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                        gpointer data) {
  auto* item = static_cast<TrayItem*>(data);
  const auto& s = item->spec;
  std::string_view p = name;
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(s.id.c_str());
  if (p == "Title") return g_variant_new_string(s.title.value_or("").c_str());
  if (p == "Status") return g_variant_new_string(s.visible ? "Active" : "Passive");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string(icon_name_of(s).c_str());
  if (p == "IconPixmap") return pixmaps_of(s);
  if (p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
  // The item's title stands in for an unset tooltip, which is why update_item also signals
  // NewToolTip when only the title changes.
  if (p == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         s.tooltip.value_or(s.title.value_or("")).c_str(), "");
  }
  if (p == "ItemIsMenu") return g_variant_new_boolean(is_menu(s));
  if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  return nullptr;
}

void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
  qiv_process::guard([&] {
    auto* item = static_cast<TrayItem*>(data);
    std::string_view m = method;
    // A click on an item with its own action chooses it; a menu item's menu is the host's to show.
    if (m == "Activate" && item->spec.action) emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Action{*item->spec.action});
  });
  // Reached for every method, including ContextMenu, SecondaryActivate and Scroll, which do
  // nothing here: a D-Bus caller waits for an answer, and none of these methods has an "out"
  // argument.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                        gpointer) {
  std::string_view p = name;
  if (p == "Version") return g_variant_new_uint32(3);
  if (p == "TextDirection") return g_variant_new_string(gtk_widget_get_default_direction() == GTK_TEXT_DIR_RTL ? "rtl" : "ltr");
  if (p == "Status") return g_variant_new_string("normal");
  if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// A menu event: "clicked" sends the entry's action; "opened"/"closed" on the root report
// the menu's tracking. False for an id the menu does not have.
bool menu_event(TrayItem& item, int id, std::string_view event) {
  // The id comes from the host, which may still show an earlier and longer menu. EventGroup lists
  // such ids in its error reply, while Event ignores the result.
  if (id < 0 || static_cast<std::size_t>(id) >= item.menu.nodes.size()) return false;
  if (event == "clicked") {
    const MenuNode& node = item.menu.nodes[static_cast<std::size_t>(id)];
    auto enabled = node.props.find("enabled");
    // The enabled state is checked again here, as the host may act on a state that has changed
    // since. Separators, submenus and the root have no "enabled" property, so a click on them
    // sends nothing.
    if (node.action && enabled != node.props.end() && g_variant_get_boolean(enabled->second))
      emit_event(qiv_spec::NodeId::none(), qiv_spec::ev::Action{node.action});
  } else if (id == 0 && event == "opened") {
    report(item.spec.id, qiv_spec::ev::Control::kStatusMenuOpened);
  } else if (id == 0 && event == "closed") {
    report(item.spec.id, qiv_spec::ev::Control::kStatusMenuClosed);
  }
  return true;
}

void menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
               GDBusMethodInvocation* invocation, gpointer data) {
  auto* item = static_cast<TrayItem*>(data);
  std::string_view m = method;
  GVariant* reply = nullptr;
  qiv_process::guard([&] {
    if (m == "GetLayout") {
      gint32 parent = 0, depth = -1;
      GVariant* names = nullptr;
      g_variant_get(params, "(ii@as)", &parent, &depth, &names);
      // An unknown parent id is answered with the whole menu from the root instead of an error.
      if (parent < 0 || static_cast<std::size_t>(parent) >= item->menu.nodes.size()) parent = 0;
      reply = g_variant_new("(u@(ia{sv}av))", item->revision, layout_of(item->menu, parent, depth, names));
      g_variant_unref(names);
    } else if (m == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(params, "(@ai@as)", &ids, &names);
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
      gsize n = 0;
      const gint32* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &n, sizeof(gint32)));
      // Ids the menu does not have are left out of the reply; the known ones are still answered.
      for (gsize i = 0; i < n; ++i)
        if (list[i] >= 0 && static_cast<std::size_t>(list[i]) < item->menu.nodes.size())
          g_variant_builder_add(&b, "(i@a{sv})", list[i], props_of(item->menu.nodes[static_cast<std::size_t>(list[i])], names));
      reply = g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b));
      g_variant_unref(ids);
      g_variant_unref(names);
    } else if (m == "GetProperty") {
      gint32 id = 0;
      const gchar* name = nullptr;
      g_variant_get(params, "(i&s)", &id, &name);
      if (id >= 0 && static_cast<std::size_t>(id) < item->menu.nodes.size()) {
        const auto& props = item->menu.nodes[static_cast<std::size_t>(id)].props;
        if (auto it = props.find(name); it != props.end()) reply = g_variant_new("(v)", it->second);
      }
    } else if (m == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      menu_event(*item, id, event);
    } else if (m == "EventGroup") {
      GVariantIter* iter = nullptr;
      g_variant_get(params, "(a(isvu))", &iter);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const gchar* event = nullptr;
      GVariant* value = nullptr;
      guint32 time = 0;
      // g_variant_iter_loop frees `value` from the previous round itself and clears it at the end.
      // Leaving the loop early would require unreferencing it by hand.
      while (g_variant_iter_loop(iter, "(i&svu)", &id, &event, &value, &time))
        if (!menu_event(*item, id, event)) g_variant_builder_add(&errors, "i", id);
      g_variant_iter_free(iter);
      reply = g_variant_new("(@ai)", g_variant_builder_end(&errors));
    } else if (m == "AboutToShow") {
      // No update is needed before showing, because update_item signals changes to the menu as
      // they happen.
      reply = g_variant_new("(b)", FALSE);
    } else if (m == "AboutToShowGroup") {
      reply = g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                            g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0));
    }
  });
  // A property that is not set on the node is an error as much as an unknown id; a null reply
  // would not match the "v" that GetProperty promises.
  if (m == "GetProperty" && !reply) {
    g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such item or property");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, reply);
}

const GDBusInterfaceVTable kItemVtable = {item_call, item_property, nullptr, {}};
const GDBusInterfaceVTable kMenuVtable = {menu_call, menu_property, nullptr, {}};

// Takes over floating `params` in either case: the emit call consumes them, and without a bus they
// are sunk and released so that they do not leak. Callers need not check for a connection.
void emit(TrayItem& item, const char* path, const char* iface, const char* signal, GVariant* params) {
  if (item.bus) g_dbus_connection_emit_signal(item.bus, nullptr, path, iface, signal, params, nullptr);
  else if (params) g_variant_unref(g_variant_ref_sink(params));
}

void register_with_watcher(TrayItem& item) {
  if (!item.bus || !item.tray->watcher || item.registered) return;
  // Set when the call is sent, not when it is answered, so that a second call before the reply
  // does not register twice. The reply handler gets no item pointer, so the item may be closed
  // while the call is pending.
  item.registered = true;
  g_dbus_connection_call(item.bus, kWatcher, "/StatusNotifierWatcher", kWatcher, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_dbus_connection_get_unique_name(item.bus)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         +[](GObject* source, GAsyncResult* result, gpointer) {
                           GError* error = nullptr;
                           GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                           if (r) g_variant_unref(r);
                           if (error) {
                             qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: the tray watcher refused an item: {}",
                                                    error->message);
                             g_error_free(error);
                           }
                         },
                         nullptr);
}

// Opens the connection, exports both objects and registers with the watcher if one is present;
// otherwise the item waits for the handler in watch_watcher. The address and connection calls are
// synchronous and block until the bus answers.
std::unique_ptr<TrayItem> open_item(Tray& tray, const qiv_spec::StatusItemSpec& spec) {
  auto item = std::make_unique<TrayItem>();
  item->tray = &tray;
  item->spec = spec;
  item->menu = flatten(spec.menu);
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address) {
    // A new connection instead of the shared one from g_bus_get, so the item has its own unique
    // name and can leave alone. The message bus flag makes GDBus say Hello during setup, which is
    // what assigns that name.
    item->bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  // The item is returned even without a bus and stays in the map with its spec and menu;
  // register_with_watcher, emit and close_item then do nothing on the bus.
  if (!item->bus) {
    qiv_process::log::warn(kTarget, "qiv-toolkit-gtk: status item {} has no session bus: {}",
                           qiv_spec::quoted_kind(spec.id), error ? error->message : "unknown");
    g_clear_error(&error);
    return item;
  }
  // With exit-on-close set, GDBus ends the process when the bus drops the connection; losing a
  // status item must not take the application down.
  g_dbus_connection_set_exit_on_close(item->bus, FALSE);
  item->item_reg = g_dbus_connection_register_object(item->bus, kItemPath, tray.item_info->interfaces[0], &kItemVtable,
                                                     item.get(), nullptr, nullptr);
  item->menu_reg = g_dbus_connection_register_object(item->bus, kMenuPath, tray.menu_info->interfaces[0], &kMenuVtable,
                                                     item.get(), nullptr, nullptr);
  // Comes after both objects are exported, because a host may read the properties and the menu as
  // soon as it hears of the item.
  register_with_watcher(*item);
  return item;
}

// May be called more than once: the first call clears `bus` and later ones return at once. The
// objects are unregistered before the connection closes, as their handlers hold a pointer to the
// item.
void close_item(TrayItem& item) {
  if (!item.bus) return;
  if (item.item_reg) g_dbus_connection_unregister_object(item.bus, item.item_reg);
  if (item.menu_reg) g_dbus_connection_unregister_object(item.bus, item.menu_reg);
  // Closing the connection takes its name off the bus: the watcher drops the item.
  g_dbus_connection_close_sync(item.bus, nullptr, nullptr);
  g_object_unref(item.bus);
  item.bus = nullptr;
}

// The item takes `spec`: signals for what a host shows, and the menu's changes.
void update_item(TrayItem& item, const qiv_spec::StatusItemSpec& spec) {
  // The new spec is in place before any signal goes out. NewTitle, NewIcon and NewToolTip carry no
  // value, so the host reads the property again and has to find the new one.
  qiv_spec::StatusItemSpec old = std::exchange(item.spec, spec);
  if (old.title != spec.title) emit(item, kItemPath, "org.kde.StatusNotifierItem", "NewTitle", nullptr);
  if (old.icon != spec.icon) emit(item, kItemPath, "org.kde.StatusNotifierItem", "NewIcon", nullptr);
  if (old.tooltip != spec.tooltip || old.title != spec.title)
    emit(item, kItemPath, "org.kde.StatusNotifierItem", "NewToolTip", nullptr);
  if (old.visible != spec.visible)
    emit(item, kItemPath, "org.kde.StatusNotifierItem", "NewStatus", g_variant_new("(s)", spec.visible ? "Active" : "Passive"));
  if (old.menu == spec.menu) return;
  FlatMenu next = flatten(spec.menu);
  // With another shape the ids may mean other entries, so the menu is replaced, the revision
  // raised and the host told to fetch everything below parent 0. The first such change sends
  // revision 2.
  if (!next.same_shape(item.menu)) {
    item.menu = std::move(next);
    ++item.revision;
    emit(item, kMenuPath, "com.canonical.dbusmenu", "LayoutUpdated", g_variant_new("(ui)", item.revision, 0));
    return;
  }
  GVariantBuilder updated, removed;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  bool any = false;
  for (std::size_t i = 0; i < next.nodes.size(); ++i) {
    const MenuNode& was = item.menu.nodes[i];
    const MenuNode& now = next.nodes[i];
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    bool changed = false;
    for (const auto& [name, value] : now.props) {
      auto it = was.printed.find(name);
      if (it != was.printed.end() && it->second == now.printed.at(name)) continue;
      g_variant_builder_add(&props, "{sv}", name.c_str(), value);
      changed = true;
    }
    // A builder has to be either ended or cleared; ending it puts the changed properties under
    // their id, clearing frees one that stayed empty.
    if (changed) g_variant_builder_add(&updated, "(i@a{sv})", static_cast<gint32>(i), g_variant_builder_end(&props));
    else g_variant_builder_clear(&props);
    // Names the node had and no longer has, such as "icon-name" after an entry loses its icon. The
    // pointers belong to the old menu, so they must be used before item.menu is replaced below.
    std::vector<const char*> gone;
    for (const auto& [name, _] : was.props)
      if (!now.props.contains(name)) gone.push_back(name.c_str());
    if (!gone.empty()) {
      gone.push_back(nullptr);
      g_variant_builder_add(&removed, "(i^as)", static_cast<gint32>(i), gone.data());
    }
    // `gone` includes the closing null once it has a name: one removed property gives size 2, none
    // gives 0.
    any = any || changed || gone.size() > 1;
  }
  GVariant* params = g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated), g_variant_builder_end(&removed));
  // Replaced even when nothing visible changed. If an entry's action goes from 5 to 7 with the
  // same label, no signal is sent, but the next click must send 7.
  item.menu = std::move(next);
  if (!any) {
    g_variant_unref(g_variant_ref_sink(params));
    return;
  }
  emit(item, kMenuPath, "com.canonical.dbusmenu", "ItemsPropertiesUpdated", params);
}

Tray& tray_of(Gtk& gtk) {
  auto& t = GtkAccess::state(gtk).tray;
  if (!t) {
    t = std::make_shared<Tray>();
    t->gtk = &gtk;
  }
  return *t;
}

// Does nothing when the bus is the one already followed, so each sync may call it. For another bus
// the old watch ends first, then the reference on the old connection is dropped.
void watch_watcher(Tray& tray, GDBusConnection* bus) {
  if (tray.app_bus == bus) return;
  if (tray.watch) g_bus_unwatch_name(std::exchange(tray.watch, 0));
  if (tray.app_bus) g_object_unref(tray.app_bus);
  tray.app_bus = G_DBUS_CONNECTION(g_object_ref(bus));
  tray.watch = g_bus_watch_name_on_connection(
      bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        qiv_process::guard([&] {
          auto* t = static_cast<Tray*>(data);
          // Set before the loop, since register_with_watcher returns without a call while no
          // watcher is known. Clearing `registered` is needed for the same reason.
          t->watcher = true;
          // A watcher that returns knows none of ours: all register again.
          for (auto& [_, item] : t->items) {
            item->registered = false;
            register_with_watcher(*item);
          }
          report("1", qiv_spec::ev::Control::kStatusHosts);
        });
      },
      +[](GDBusConnection*, const gchar*, gpointer data) {
        qiv_process::guard([&] {
          auto* t = static_cast<Tray*>(data);
          // GDBus also calls this handler soon after the watch starts when nobody owns the name.
          // The old value is checked so that the engine hears "0" only after a "1".
          bool was = std::exchange(t->watcher, false);
          for (auto& [_, item] : t->items) item->registered = false;
          if (was) report("0", qiv_spec::ev::Control::kStatusHosts);
        });
      },
      &tray, nullptr);
}

}  // namespace

// Brings the open items in line with the engine's list: new ids are opened, known ones updated and
// the rest closed. The watch is set up before the items, even for an empty list, so the engine
// learns whether a host is present.
void sync_status_items(Gtk& gtk) {
  Gtk::State& st = GtkAccess::state(gtk);
  GDBusConnection* bus = st.app ? g_application_get_dbus_connection(G_APPLICATION(st.app)) : nullptr;
  if (!bus) return;  // no session bus: the engine's state only
  Tray& tray = tray_of(gtk);
  watch_watcher(tray, bus);
  const auto& specs = gtk.status_items();
  std::set<std::string> now;
  for (const auto& spec : specs) {
    // An item without an id is skipped, and of several with the same id the first counts: "a", "",
    // "a" gives one item with the first spec.
    if (spec.id.empty() || !now.insert(spec.id).second) continue;
    auto it = tray.items.find(spec.id);
    if (it == tray.items.end()) tray.items.emplace(spec.id, open_item(tray, spec));
    else update_item(*it->second, spec);
  }
  for (auto it = tray.items.begin(); it != tray.items.end();) {
    if (now.contains(it->first)) {
      ++it;
      continue;
    }
    // Closed explicitly before the erase, because TrayItem has no destructor that would unregister
    // its objects or close its connection.
    close_item(*it->second);
    it = tray.items.erase(it);
  }
}

// False until a sync has made the tray and its watch has found a watcher. Gtk::capabilities asks
// here whether to report StatusItem as Native.
bool status_hosts_present(Gtk& gtk) {
  const auto& t = GtkAccess::state(gtk).tray;
  return t && t->watcher;
}

void close_status_items(Gtk& gtk) {
  auto& t = GtkAccess::state(gtk).tray;
  if (!t) return;
  for (auto& [_, item] : t->items) close_item(*item);
  t.reset();
}

void Gtk::set_status_items(const std::vector<qiv_spec::StatusItemSpec>& items) {
  check_main();
  // Stored before the sync, which is given no list and asks the Gtk object for it. Without a
  // session bus the sync returns early and the stored list is all that changes.
  status_items_ = items;
  sync_status_items(*this);
}

}  // namespace qiv_toolkit_gtk
