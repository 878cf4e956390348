// Label runs as Pango attributes and in measurement, the desktop text scale, and the text
// field rebuilt for secure entry.
#include <gtest/gtest.h>

#include "qiv_core/ambient/ambient.hpp"
#include "qiv_core/tree/access.hpp"
#include "qiv_core/tree/tweak_messages.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qiv_reactive/scope.hpp"
#include "qiv_toolkit_gtk/tree.hpp"
#include "support/harness.hpp"

namespace qiv_toolkit_gtk::testing {
namespace {

using qiv_spec::Props;
namespace p = qiv_spec::props;

// These tests make labels and text fields through the toolkit and read the result back from the
// GTK widgets, either from their Pango attributes or their measured size. Two of them also install
// a GtkTree in the engine, so that changes take the same path as in an application: engine, tree,
// widget. The desktop dpi is a setting shared by the whole process, so TearDown resets it before
// the base class goes, and skips that when there is no toolkit. An installed tree has to be let go
// with prepare_remount() before a test ends.
class GtkLabels : public GtkTest {
 protected:
  void TearDown() override {
    if (gtk) gtk_settings_reset_property(gtk_settings_get_default(), "gtk-xft-dpi");
    GtkTest::TearDown();
  }
  static void set_dpi(int dpi) { g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", dpi, nullptr); }
  // The attributes of a type over exactly [start, end), as (int value or scale × 1000).
  static std::vector<std::pair<int, int>> ranges(GtkWidget* label, PangoAttrType type) {
    // Each pair is the start and end byte index of one attribute. Pango counts bytes, not
    // characters, which come to the same for the ASCII text used here.
    std::vector<std::pair<int, int>> out;
    PangoAttrList* attrs = gtk_label_get_attributes(GTK_LABEL(label));
    if (!attrs) return out;
    // The list and its attributes are copies owned by the caller, so each attribute is destroyed
    // in the loop and the list itself is freed after it.
    GSList* all = pango_attr_list_get_attributes(attrs);
    for (GSList* l = all; l; l = l->next) {
      auto* a = static_cast<PangoAttribute*>(l->data);
      if (a->klass->type == type) out.emplace_back(a->start_index, a->end_index);
      pango_attribute_destroy(a);
    }
    g_slist_free(all);
    return out;
  }
  static int absolute_size(GtkWidget* label) {
    PangoAttrList* attrs = gtk_label_get_attributes(GTK_LABEL(label));
    // A new iterator stands on the first range of the text, so this reads the size in force at the
    // label's start. The attribute is borrowed from the list and must be read before the iterator
    // is destroyed.
    PangoAttrIterator* it = pango_attr_list_get_iterator(attrs);
    auto* a = reinterpret_cast<PangoAttrSize*>(pango_attr_iterator_get(it, PANGO_ATTR_ABSOLUTE_SIZE));
    // Pango keeps the size multiplied by PANGO_SCALE, so the division gives plain units; -1 means
    // that no absolute size is set there.
    int size = a ? a->size / PANGO_SCALE : -1;
    pango_attr_iterator_destroy(it);
    return size;
  }
};

TEST_F(GtkLabels, SizedAndSmallCapsRunsAreAttributesAndCountInMeasurement) {
  // The byte ranges used below are word 0 to 4, Big 5 to 8 and caps 9 to 13, with the end left
  // out.
  const std::string text = "word Big caps";
  auto plain = make("qiv.label", Props::of(p::LabelPatch{.text = text}));
  auto styled = make("qiv.label",
                     Props::of(p::LabelPatch{.text = text,
                                             .runs = std::vector<p::LabelRun>{{.start = 5, .end = 8, .size_factor = 2.0},
                                                                              {.start = 9, .end = 13, .small_caps = true},
                                                                              {.start = 0, .end = 4, .size_factor = 1.0}}}));
  // The run with factor 1.0 over 0 to 4 must leave no scale attribute, or a second pair would show
  // up here.
  EXPECT_EQ(ranges(styled.get(), PANGO_ATTR_SCALE), (std::vector<std::pair<int, int>>{{5, 8}}));
  EXPECT_EQ(ranges(styled.get(), PANGO_ATTR_VARIANT), (std::vector<std::pair<int, int>>{{9, 13}}));
  // Both labels hold the same text, so a larger size can come only from the runs.
  auto a = gtk->measure(plain, "qiv.label", {});
  auto b = gtk->measure(styled, "qiv.label", {});
  EXPECT_GT(b.width, a.width);
  EXPECT_GT(b.height, a.height);
  // One line holds the larger run whole.
  auto one_plain = make("qiv.label", Props::of(p::LabelPatch{.text = text, .max_lines = 1u}));
  auto one_styled = make("qiv.label", Props::of(p::LabelPatch{.text = text, .max_lines = 1u,
                                                              .runs = std::vector<p::LabelRun>{{.start = 5, .end = 8, .size_factor = 2.0}}}));
  EXPECT_GT(gtk->measure(one_styled, "qiv.label", {}).height, gtk->measure(one_plain, "qiv.label", {}).height);
}

TEST_F(GtkLabels, TheDesktopTextScaleIsAnsweredAppliedAndWatched) {
  // Neither -1 nor 0 is a usable dpi, and both have to give a scale of 1.0 rather than a negative
  // or zero one.
  set_dpi(-1);
  EXPECT_EQ(gtk->text_scale(qiv_core::TextStyle::Body), 1.0);
  set_dpi(0);
  EXPECT_EQ(gtk->text_scale(qiv_core::TextStyle::Title), 1.0);
  // The setting holds dpi times 1024, and 96 dpi is scale 1.0; the 144 set further down is
  // therefore 144 / 96 = 1.5.
  set_dpi(96 * 1024);
  auto label = make("qiv.label", Props::of(p::LabelPatch{.text = "Sized", .font_size = 20.0}));
  show(label, qiv_geometry::Rect::from_xywh(0, 0, 200, 40));
  EXPECT_EQ(absolute_size(label.get()), 20);

  // The engine reads the scale through the tree and re-runs when it changes.
  auto tree = std::make_unique<GtkTree>(gtk);
  // The root is made while the tree is still ours, since the next line hands ownership to the
  // engine.
  tree->create_root(gtk->open_window(qiv_spec::NodeId(901), {}, false), 300, 200);
  qiv_core::install_tree(std::move(tree));
  std::vector<double> seen;
  auto scope = qiv_reactive::Scope::child();
  // The effect is created inside the scope so that scope.dispose() can end it before seen goes
  // away.
  scope.enter([&] { qiv_reactive::Effect e([&] { seen.push_back(qiv_core::text_scale_of(qiv_core::TextStyle::Caption)); }); });
  // This flush settles the effect at 1.0 before the dpi changes. The exact list checked below also
  // shows that one change causes one further run.
  qiv_reactive::flush_sync();
  set_dpi(144 * 1024);
  qiv_reactive::flush_sync();
  EXPECT_EQ(seen, (std::vector<double>{1.0, 1.5}));
  // An explicit size follows the desktop as the theme's font does, without a patch.
  EXPECT_EQ(absolute_size(label.get()), 30);
  EXPECT_EQ(gtk->text_scale(qiv_core::TextStyle::LargeTitle), 1.5);
  scope.dispose();
  qiv_core::prepare_remount();
}

TEST_F(GtkLabels, SelectableSwitchesInPlaceAndSecureEntryRebuildsTheField) {
  auto tree_owned = std::make_unique<GtkTree>(gtk);
  // Ownership moves into the engine two lines on, so a plain pointer is kept for looking up
  // widgets while the tree stays installed.
  GtkTree* tree = tree_owned.get();
  qiv_core::RNode root = tree->create_root(gtk->open_window(qiv_spec::NodeId(902), {}, false), 300, 200);
  qiv_core::install_tree(std::move(tree_owned));
  auto node = [&](std::string_view kind, Props props) {
    return qiv_core::with_tree([&](qiv_core::TreeOps& t) {
      qiv_core::RNode n = t.create_node(kind, std::move(props), nullptr, {}, qiv_core::CreateFlags{});
      t.attach(root, n);
      t.set_tooltip(n, "tip");
      // Marking the node as tweaked is what makes the two log checks meaningful: a switch in place
      // must not log its message, a rebuilt widget must.
      t.note_node_tweaked(n);
      return n;
    });
  };
  auto widget = [&](qiv_core::RNode n) { return tree->view_of(n)->get(); };

  qiv_core::RNode label = node("qiv.label", Props::of(p::LabelPatch{.text = "copy me"}));
  GtkWidget* before = widget(label);
  ::testing::internal::CaptureStderr();
  qiv_core::with_tree([&](qiv_core::TreeOps& t) { t.set_node_selectable(label, true); });
  std::string selectable_log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(widget(label), before);
  EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(before)));
  EXPECT_EQ(selectable_log.find(qiv_core::messages::kSelectableAfterTweak), std::string::npos);

  qiv_core::RNode field = node("qiv.text_field", Props::of(p::TextFieldPatch{.text = "secret", .placeholder = "Password"}));
  GtkWidget* entry = widget(field);
  // The parent is read before the patch, while the first entry is still in place. Afterwards entry
  // serves only for comparing pointers.
  GtkWidget* parent = gtk_widget_get_parent(entry);
  ::testing::internal::CaptureStderr();
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    // The patch names nothing but secure, so the text and the tooltip checked below have to be
    // carried over from the replaced widget.
    t.patch(field, Props::of(p::TextFieldPatch{.secure = true}), false);
  });
  std::string secure_log = ::testing::internal::GetCapturedStderr();
  GtkWidget* secure = widget(field);
  ASSERT_NE(secure, entry);
  EXPECT_TRUE(GTK_IS_PASSWORD_ENTRY(secure));
  EXPECT_EQ(gtk_widget_get_parent(secure), parent);
  // The real contents come through editable_text(). The plain GTK getter gives one bullet for each
  // letter, six for "secret".
  EXPECT_EQ(editable_text(GTK_EDITABLE(secure)), "secret");
  // What every other reader (GTK's accessibility text among them) sees is a mask.
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(secure)), "\u2022\u2022\u2022\u2022\u2022\u2022");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(secure), "tip");
  EXPECT_NE(secure_log.find(qiv_core::messages::kSecureAfterTweak), std::string::npos);
  ASSERT_NE(state_of(secure), nullptr);
  EXPECT_EQ(state_of(secure)->node, qiv_core::to_node_id(field));

  // The new widget reports the user's typing for the node; asking again replaces nothing.
  log->events.clear();
  gtk_editable_set_text(GTK_EDITABLE(secure), "typed");
  // Replacing the text may be reported in more than one step, so at least one event is asked for
  // and the last one must hold the final text.
  ASSERT_GE(log->count<qiv_spec::ev::TextChanged>(), 1u);
  EXPECT_EQ(log->all<qiv_spec::ev::TextChanged>().back().text, "typed");
  for (const auto& [n, e] : log->events) EXPECT_EQ(n, qiv_core::to_node_id(field));
  qiv_core::with_tree([&](qiv_core::TreeOps& t) {
    t.patch(field, Props::of(p::TextFieldPatch{.secure = true}), false);
  });
  // The field is already secure, so the same patch must keep the widget; rebuilding it would lose
  // the user's cursor and focus.
  EXPECT_EQ(widget(field), secure);
  qiv_core::prepare_remount();
}

}  // namespace
}  // namespace qiv_toolkit_gtk::testing
