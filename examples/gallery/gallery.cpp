/*
 * Builds one scrollable column of titled sections that show the library's pieces with sample data.
 * Local signals hold the state, and pieces and callbacks take copies of these handles, so a change
 * made in one section shows up wherever the same signal is used, as with the night count and the
 * round trip switch. Each section is built on its own as a type-erased piece, then moved into the
 * final column, which alone decides the order on screen. The localized texts take their wording
 * from the small catalog defined here.
 */
#include "gallery.hpp"

#include <cstdio>
#include <string>

#include "qiv_core/element_id.hpp"
#include "qiv_localization/catalog.hpp"
#include "qiv_localization/localized_text.hpp"
#include "qiv_core/tree/services.hpp"
#include "qiv_pieces/qiv_pieces.hpp"

namespace qiv_gallery {

using namespace qiv_pieces;
using qiv_core::AnyPiece;
using qiv_geometry::Color;
using qiv_spec::Ink;
using qiv_localization::tr;
using qiv_reactive::Signal;

namespace {

// Each entry pairs a language with lines of the form "key = text". All three define the same two
// keys, the ones gallery() passes to tr(), so a new key needs a line in each entry.
constexpr qiv_localization::CatalogEntry kCatalog[] = {
    {"en", "gallery-title = Piece gallery\ngallery-greeting = Hello from every piece\n"},
    {"fr", "gallery-title = Galerie des pièces\ngallery-greeting = Bonjour de chaque pièce\n"},
    {"ar", "gallery-title = معرض القطع\ngallery-greeting = مرحبًا من كل قطعة\n"},
};

// The ids automation drives the gallery by.
using qiv_core::DeclareId;
using qiv_core::element_id::DeclKind;
// The pieces in gallery() repeat these ids as string literals instead of using the constants, so
// renaming an id means changing both places.
const DeclareId kTitleId{"gallery_title", DeclKind::Static, "label"};
const DeclareId kSaveId{"gallery_save", DeclKind::Static, "button"};
const DeclareId kNameId{"gallery_name", DeclKind::Static, "text_field"};
const DeclareId kSecretId{"gallery_secret", DeclKind::Static, "text_field"};
const DeclareId kRoundTripId{"gallery_round_trip", DeclKind::Static, "toggle"};
const DeclareId kNightsId{"gallery_nights", DeclKind::Static, "slider"};
const DeclareId kNightsLabelId{"gallery_nights_label", DeclKind::Static, "label"};

constexpr std::string_view kPin =
    "M12 2a7 7 0 0 0-7 7c0 5 7 13 7 13s7-8 7-13a7 7 0 0 0-7-7zm0 9.5A2.5 2.5 0 1 1 12 6.5a2.5 2.5 0 0 1 0 5z";

// The gallery's own navigation pages: an overview and three cities.
struct Sight {
  // The default makes Sight{} the overview page, which is how gallery() starts its selection. It
  // has to stay one of the keys from_key accepts.
  std::string name = "overview";
  std::string key() const { return name; }
  std::string title() const { return {}; }
  // Turns a key back into a page and accepts only the listed names: "rome" gives Sight{"rome"},
  // while "paris" gives nullopt. A new sidebar item therefore needs its key added here as well as
  // in gallery().
  static std::optional<Sight> from_key(std::string_view key) {
    for (std::string_view k : {"overview", "rome", "oslo", "lima"})
      if (key == k) return Sight{std::string(key)};
    return std::nullopt;
  }
};

// Takes the body by value and moves it in, so it accepts pieces of differing types. Returning
// AnyPiece gives every section the same type whatever its body is.
template <class P>
AnyPiece section(std::string title, P body) {
  return column(label(title).preset(LabelStyle::headline()), std::move(body)).spacing(Space::Xs).any();
}

}  // namespace

// The table has static storage, so anything that keeps referring to it after this call stays
// valid.
void install_catalog() { qiv_localization::install(kCatalog, "en"); }
qiv_localization::CatalogSource catalog() { return kCatalog; }

AnyPiece gallery() {
  // The signals are locals, but lambdas that outlive this call capture them by value, and the
  // copies still refer to the same state. Capturing one by reference in a stored callback would
  // leave it dangling once gallery() returns.
  Signal<std::string> name(std::string("Ada"));
  Signal<std::string> secret(std::string("hunter2"));
  // Shared by the switches in the Controls section, the Trip tab and the form, so flipping one
  // flips the others.
  Signal<bool> round_trip(true);
  Signal<double> nights(7.0);
  Signal<double> share(0.4);
  Signal<std::size_t> page(0);
  Signal<bool> open(true);
  Signal<bool> inspecting(true);
  ScrollState scrolled;

  // Passed uncalled to labels, so the text is computed again when nights changes. It serves three
  // labels and the slider's accessible value, which keeps them in agreement.
  auto nights_text = [nights] {
    char buffer[32];
    // The cast drops the fraction, so 7.9 reads "7 nights". The longest 32-bit int takes 11
    // characters, which with " nights" and the terminator makes 19 and fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%d nights", static_cast<int>(nights.get()));
    return std::string(buffer);
  };

  auto texts = section(
      "Labels",
      column(label(tr("gallery-greeting")).preset(LabelStyle::title()),
             label(text("Plain, ").strong("strong, ").emphasis("emphasis, ").code("code, ").link("a link", "https://example.org")),
             label(nights_text).color(Ink::adaptive(Color::rgb(0.1, 0.3, 0.6), Color::rgb(0.55, 0.75, 1.0))),
             label("Secondary caption").preset(LabelStyle::caption()).preset(LabelStyle::secondary_text()),
             markdown("**Markdown** with *emphasis*\n\n- one\n- two\n\n```\ncode block\n```"))
          .spacing(Space::Xs));

  // The progress bar divides by 30, the slider's maximum: 7 nights shows as about 0.23 and a full
  // slider as 1. Changing the slider's range means changing that divisor too.
  auto controls = section(
      "Controls",
      column(row(button("Save")
                     .action([name] {
                       // Reads without tracking, since a click handler needs the current value and
                       // no subscription. The first click turns "Ada" into "Ada!".
                       name.set(name.get_untracked() + "!");
                       // Must follow the set, because it reads the signal again: the first click
                       // announces "Saved Ada!", the second "Saved Ada!!".
                       qiv_core::announce("Saved " + name.get_untracked());
                     })
                     .id("gallery_save"),
                 button("Compact").compact(), button("Plain").style(ButtonStyle::Plain),
                 button("Disabled").enabled(false))
                 .spacing(Space::Sm),
             text_field(name).placeholder("Name").width(240).id("gallery_name"),
             secure_field(secret).placeholder("Password").width(240).id("gallery_secret"),
             toggle(round_trip, "Round trip").id("gallery_round_trip"),
             row(slider(nights, 1, 30)
                     .width(200)
                     .a11y([&](auto& a) { a.label("Nights").value(nights_text); })
                     .id("gallery_nights"),
                 label(nights_text).id("gallery_nights_label"))
                 .spacing(Space::Sm),
             row(progress([nights] { return nights.get() / 30; }).width(200).a11y([](auto& a) { a.label("Share of the month"); }),
                 progress_indeterminate().width(60).a11y([](auto& a) { a.label("Working"); }))
                 .spacing(Space::Sm))
          .spacing(Space::Sm));

  auto images = section(
      "Images and dividers",
      // The pin means something and is named; the star only decorates and is not heard.
      row(vector("pin", std::string(kPin)).a11y([](auto& a) { a.label("Map pin"); }).frame(32.0, 32.0),
          vertical_divider().height(32),
          image("qiv_symbol_star").frame(32.0, 32.0), spacer(), label("end"))
          .spacing(Space::Sm));

  // Padding comes before background and card in these chains, so they apply to the label with its
  // padding already around it.
  auto decorated = section(
      "Decorators",
      // Pale fills in light appearance, deep ones in dark, so the labels' text stays legible.
      row(label("padded").padding(Space::Sm).background(Ink::adaptive(Color::rgb(0.9, 0.95, 1.0), Color::rgb(0.12, 0.2, 0.32))),
          label("rounded")
              .padding(Space::Sm)
              .background(Ink::adaptive(Color::rgb(1.0, 0.9, 0.8), Color::rgb(0.36, 0.22, 0.12)))
              .corner_radius(Radius::Md),
          label("card").padding(Space::Md).card(),
          label("half").opacity(0.5).tooltip("At half opacity"),
          label("overlay").padding(Space::Lg).overlay_aligned(label("•"), Alignment::TopEnd),
          zstack(label("under").padding(Space::Md), label("over")).align(Alignment::Center))
          .spacing(Space::Sm));

  // The starting values match choices offered below: 2 lies within the stepper's 1 to 8, ticket 1
  // is "Business", and "window" is a key of the seat picker. Keep them in step when the options
  // change.
  Signal<double> travelers(2.0);
  Signal<QivDate> departure(QivDate{2025, 6, 1});
  Signal<int> ticket(1);
  Signal<std::string> seat(std::string("window"));
  Signal<std::string> city(std::string("Paris"));
  Signal<std::string> notes{std::string()};
  auto forms = section(
      "Forms",
      form(column(form_section(labeled("Departure", date_picker(departure).earliest({2025, 1, 1})),
                               labeled("Travellers", Stepper(travelers, 1, 8).id("gallery_travelers")),
                               labeled("Class", picker(ticket, {{0, "Economy"}, {1, "Business"}, {2, "First"}}).segmented()),
                               labeled("Seat", picker(seat, {{std::string("window"), "Window"}, {std::string("aisle"), "Aisle"}})),
                               labeled("Round trip", toggle(round_trip)),
                               labeled("City", combo_box(city, {"Paris", "Tokyo", "Lima"}).placeholder("City")))
                      .header("Trip")
                      .footer("Nothing is booked; the trip lasts while the gallery runs."),
                  form_section(labeled("Notes", text_area(notes).placeholder("Anything to remember").height(60))))
               .spacing(Space::Md)));

  // The position in this vector is the index that the page signal selects, so 0 is "First page".
  std::vector<AnyPiece> pages;
  pages.push_back(label("First page").any());
  pages.push_back(label("Second page").any());
  // The button cycles with (page + 1) % 2, going 0, 1, 0. The 2 has to equal the number of pages
  // pushed above. Where a frame gets an empty optional as its width, only the height is fixed.
  auto panes = section(
      "Panes",
      column(split(label("Left pane").padding(Space::Sm), label("Right pane").padding(Space::Sm), share)
                 .frame(std::optional<double>(), std::optional<double>(80)),
             row(button("Next page").action([page] { page.set((page.get_untracked() + 1) % 2); }),
                 pager(std::move(pages), page).frame(160.0, 24.0))
                 .spacing(Space::Sm),
             disclosure("Details", open, [] { return label("Hidden until expanded").any(); }),
             scroll(column(label("Scrolled 1"), label("Scrolled 2"), label("Scrolled 3"), label("Scrolled 4")))
                 .state(scrolled)
                 .frame(std::optional<double>(), std::optional<double>(40)),
             inspector(label("Content beside an inspector").any(), label("Inspector").any(), inspecting, 120)
                 .frame(std::optional<double>(), std::optional<double>(40)))
          .spacing(Space::Sm));

  // Holds the key of the selected tab, so it has to match the first argument of one of the tab()
  // calls below.
  Signal<std::string> shown_tab(std::string("notes"));
  Signal<std::vector<Tab>> open_tabs(std::vector<Tab>{
      tab("notes", "Notes", label("The notes page: pages keep their state while hidden.").padding(Space::Sm)),
      tab("trip", "Trip", row(toggle(round_trip, "Round trip"), label(nights_text)).spacing(Space::Sm).padding(Space::Sm)),
      tab("log", "Log", label("Drag tabs to reorder them; close one with its button.").padding(Space::Sm))});
  auto documents = section(
      "Tabs", tabs(shown_tab, open_tabs)
                  .on_close([open_tabs](const std::string& key) {
                    // Edits the vector inside the signal, so the tab strip follows the change.
                    // Tabs are matched by key, and a key that is not in the list removes nothing.
                    open_tabs.update([&](std::vector<Tab>& all) {
                      std::erase_if(all, [&](const Tab& t) { return t.key() == key; });
                    });
                  })
                  .frame(std::optional<double>(), std::optional<double>(90)));

  // A sidebar beside the selected page, and a long list whose rows are built as they show.
  Signal<Sight> sight(Sight{});
  // Each item's key must be one from_key knows. The text beside it is only the sidebar label, and
  // items naming the same section, such as Rome and Oslo under "Europe", belong together.
  auto navigation = section(
      "Navigation and lists",
      row(nav<Sight>(sight)
              .title("Sights")
              .items(std::tuple{item(Sight{"overview"}, "Overview"), item(Sight{"rome"}, "Rome").section("Europe"),
                                item(Sight{"oslo"}, "Oslo").section("Europe").badge("3"),
                                item(Sight{"lima"}, "Lima").section("Americas")})
              .sidebar_width(160)
              .destination([](Sight s) {
                // The page text uses the key and not the sidebar label, so choosing "Rome" shows
                // "A page about rome".
                return label(s.name == "overview" ? std::string("Pick a city in the sidebar.") : "A page about " + s.name)
                    .padding(Space::Md)
                    .any();
              })
              .frame(420.0, 150.0),
          list(items([] {
                 std::vector<int> rows;
                 // Counting from 1 gives rows "City 1" to "City 500". The numbers are distinct,
                 // which lets the key function after this lambda use each number as its row's key.
                 for (int i = 1; i <= 500; ++i) rows.push_back(i);
                 return rows;
               },
                     [](int i) { return static_cast<std::size_t>(i); }),
               [](const RowData<int>& row) {
                 // The row is captured by value and its item is read inside the text function, so
                 // the label can follow a change of the item without the row being built again.
                 return list_item([row] { return "City " + std::to_string(row.item.get()); }).symbol("mappin").any();
               })
              .frame(260.0, 150.0))
          .spacing(Space::Md));

  // Sets the order on screen, which differs from the order of construction: the tabs are built
  // seventh but shown second. Each section is moved from here, so it can be placed only once and
  // must not be used afterwards.
  return scroll(column(label(tr("gallery-title")).preset(LabelStyle::large_title()).id("gallery_title"),
                       std::move(texts), divider(), std::move(documents), divider(), std::move(navigation), divider(),
                       std::move(controls), divider(), std::move(images), divider(), std::move(decorated), divider(),
                       std::move(panes), divider(), std::move(forms))
                    .spacing(Space::Lg)
                    .padding(Space::Xl))
      .any();
}

}  // namespace qiv_gallery
