// A city's page: its map, its artwork, its title and the form that plans the trip.
#include "pages.hpp"
#include "qiv_core/build/when.hpp"
#include "qiv_piece_map_canvas/canvas_map.hpp"
#include "qiv_reactive/effect.hpp"
#include "qiv_reactive/runtime.hpp"
#include "qivapp/destinations.hpp"

namespace qivapp {

using namespace pages;

namespace {

// Builds the form around the draft's own signals, so an edit lands in the shared draft at once and
// there is no submit step. The page's save button later reads the same signals through snapshot.
AnyPiece planning_controls(const Draft& draft) {
  std::vector<PickerOption<std::size_t>> tickets, interests;
  // The option values are the indexes that ticket_title and interest_title switch on, and the same
  // numbers end up in the saved trip. Index 2 reaches their default case, so a fourth option here
  // would repeat the third title.
  for (std::size_t i = 0; i < 3; ++i) {
    tickets.emplace_back(i, ticket_title(i));
    interests.emplace_back(i, interest_title(i));
  }
  // The slider's range of 2 to 14 and the stepper's range of 1 to 8 both hold the draft's starting
  // values, 4 nights and 2 travellers. Both controls write doubles, the type of the draft's
  // signals.
  return AnyPiece(form(column(labeled(str::departure(), date_picker(draft.departure).id("departure_date")),
                     labeled(str::stay(), row(slider(draft.stay, 2, 14)
                                                  .step(1)
                                                  .width(220)
                                                  .a11y([](A11yBuilder& a) { a.label(str::stay()); })
                                                  .id("stay_slider"),
                                              label(str::stay_length(draft.stay)).id("stay_length"))
                                              .spacing(Space::Sm)),
                     labeled(str::travelers(), Stepper(draft.travelers, 1, 8).id("travelers_stepper")),
                     labeled(str::ticket_class(), picker<std::size_t>(std::make_shared<const Required<std::size_t>>(draft.ticket), std::move(tickets)).segmented().id("ticket_picker")),
                     labeled(str::interests(), picker<std::size_t>(std::make_shared<const Required<std::size_t>>(draft.interest), std::move(interests)).segmented().id("interest_picker")),
                     labeled(str::round_trip(), toggle(draft.round_trip).id("round_trip_toggle")),
                     labeled(str::trip_name(),
                             text_field(draft.name).placeholder(str::trip_name_hint()).width(280).id("trip_name")))
                           .spacing(Space::Md)
                           .padding(Space::Lg)
                           .card()
                           .corner_radius(Radius::Lg)));
}

// The city on its own map, its marker titled in the current locale.
AnyPiece city_map(std::size_t index) {
  // An index outside the table gives the first city's coordinates, so the view has a real place to
  // centre on.
  const auto info = destinations::info(index);
  // The offline world holds detail to zoom 6: a regional view shows coasts and borders around the city.
  auto view = offline_map(info.longitude, info.latitude, 5.0);
  auto map = view.map();
  // Making the marker formats its title, which reads the locale. Untracked here, that read does
  // not tie whatever is building this page to the locale; the effect below does the following
  // instead.
  const auto marker = qiv_reactive::untrack([&] { return map.add_marker(city_marker(index)); });
  qiv_reactive::Effect([map, marker, index] {
    // The marker is made outside untrack on purpose: formatting its title is what subscribes this
    // effect to the locale. Only the update is untracked, so nothing the map reads while applying
    // it can run the effect again.
    auto updated = city_marker(index);
    qiv_reactive::untrack([&] { map.update_marker(marker, std::move(updated)); });
  });
  auto status = map.status();
  // The two conditions are exact opposites, so either the note or the map is shown. A map that is
  // still loading counts as not failed and already takes its place.
  return column(qiv_core::when([status] { return status.get().is_failed(); },
                               [] { return note(str::city_map_unavailable()).padding(Space::Md).any(); }),
                qiv_core::when([status] { return !status.get().is_failed(); },
                               [view, index] {
                                 A11yBuilder a11y;
                                 // The label is a function, so the city's name and the sentence
                                 // around it are formatted when it is called and not fixed in one
                                 // language here.
                                 a11y.label([index] { return str::city_map_label(destinations::title(index).format()).format(); })
                                     .role(qiv_spec::Role::Kind::Image);
                                 return map_area(view, std::move(a11y))
                                     .frame(std::optional<double>(), std::optional<double>(240))
                                     .grow(Dimension::Width)
                                     .any();
                               }))
      .id("city_map")
      .any();
}

}  // namespace

// Puts the page together for one city. An index out of range becomes 0 before anything uses it:
// the lookups would fall back to the first city by themselves, but the save action would store the
// raw number in the trip.
AnyPiece city_page(std::size_t index) {
  if (index >= kCityCount) index = 0;
  AppState app = state();
  SelectedPage selected(app.stack);
  auto heading = column(label(destinations::title(index))
                            .preset(LabelStyle::large_title())
                            .id("trip_title")
                            .a11y([](A11yBuilder& a) { a.heading(1); }),
                        note(destinations::tagline(index)).id("city_tagline"))
                     .spacing(Space::Xs);
  auto save = button(str::save_trip())
                  .style(ButtonStyle::Prominent)
                  .action([app, selected, index] {
                    // The trip is stored before the page changes, so the page being opened finds
                    // it set. The draft is read at the press, not when the button is built.
                    // Pushing keeps this city beneath the trip page in the stack.
                    app.saved.set(app.draft.snapshot(index));
                    selected.push(Page::trip());
                  })
                  .id("save_trip");
  auto body = column(std::move(heading), planning_controls(app.draft), std::move(save))
                  .spacing(Space::Lg)
                  .padding(Space::Xl);
  return scroll(column(city_map(index), photo(index).id("destination_photo"), std::move(body))).id("travel_screen").any();
}

}  // namespace qivapp
