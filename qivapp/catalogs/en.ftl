### Qiv Travel: English (the source catalog; its keys name the typed accessors).

app_title = Qiv Travel

## Settings
language = Language
lang_en = English
lang_fr = Français
lang_ar = العربية
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
restart_direction = Restart in the selected language to change the layout direction.
use_dark = Dark mode
use_light = Light mode
preferences = Settings
artwork_note = City artwork drawn for Qiv Travel · Made with Qiv

## Navigation
discover = Discover
my_trip = My trip

## Discover page
collection = { $count ->
    [one] { NUMBER($count, maximumFractionDigits: 0) } city. A world of possibility.
   *[other] { NUMBER($count, maximumFractionDigits: 0) } cities. A world of possibility.
}
escape_caption = Find somewhere that stays with you.
choose_city = Where will you go?
search_cities = Search cities or countries
no_cities = No cities match your search.
map_heading = Explore the world
map_hint = Choose a pin to plan your visit.
map_world = World view
map_zoom_in = Zoom in
map_zoom_out = Zoom out
map_loading = Loading the map…
map_unavailable = The map is unavailable. You can still browse every city above.

## City page and its planning form
city_map_label = Map of { $city }
city_map_unavailable = The map is unavailable. You can still plan and save your trip.
departure = Departure
stay = Stay
stay_length = { $count ->
    [one] { NUMBER($count, maximumFractionDigits: 0) } night
   *[other] { NUMBER($count, maximumFractionDigits: 0) } nights
}
travelers = Travelers
ticket_class = Class
ticket_economy = Economy
ticket_business = Business
ticket_first_class = First-class
interests = Interests
interest_mixed = A little of everything
interest_culture = Culture & food
interest_nature = Outdoors & nature
round_trip = Round-trip
one_way = One-way
trip_name = Trip name
trip_name_hint = A little time away
save_trip = Save my trip

## Trip page
trip_empty = Your next chapter starts here.
trip_saved = Your trip, ready to dream about.
departing_on = Departing { DATETIME($date, dateStyle: "long") }
return_on = Return on { DATETIME($date, dateStyle: "long") }
traveler_count = Travelers: { NUMBER($count, maximumFractionDigits: 0) }
saved_note = Saved for this session. This is a travel inspiration demo, not a booking service.
edit_trip = Keep exploring

## Destinations
city_paris = Paris
city_tokyo = Tokyo
city_new_york = New York
city_london = London
city_rome = Rome
city_barcelona = Barcelona
city_sydney = Sydney
city_moscow = Moscow
city_cape_town = Cape Town
city_bangkok = Bangkok
city_toronto = Toronto
city_lisbon = Lisbon
city_dubai = Dubai
city_singapore = Singapore
city_hong_kong = Hong Kong
city_melbourne = Melbourne
city_berlin = Berlin
city_amsterdam = Amsterdam
city_vancouver = Vancouver
city_buenos_aires = Buenos Aires
city_sao_paulo = São Paulo
city_taipei = Taipei
city_istanbul = Istanbul
city_mexico_city = Mexico City
city_dublin = Dublin
city_las_vegas = Las Vegas
city_rio_de_janeiro = Rio de Janeiro
city_cairo = Cairo

caption_paris = The City of Light
caption_tokyo = Japan’s capital
caption_new_york = The Big Apple
caption_london = The Big Smoke
caption_rome = The Eternal City
caption_barcelona = The City of Gaudí
caption_sydney = The Harbour City
caption_moscow = Third Rome
caption_cape_town = The Mother City
caption_bangkok = The City of Angels
caption_toronto = Queen City
caption_lisbon = City of Seven Hills
caption_dubai = The City of Gold
caption_singapore = The Lion City
caption_hong_kong = Pearl of the Orient
caption_melbourne = City by the Bay
caption_berlin = The Grey City
caption_amsterdam = Venice of the North
caption_vancouver = Raincity
caption_buenos_aires = Paris of the Americas
caption_sao_paulo = Sampa
caption_taipei = Night markets and Taipei 101
caption_istanbul = Where Europe meets Asia
caption_mexico_city = UNESCO City of Design
caption_dublin = The Fair City
caption_las_vegas = Sin City
caption_rio_de_janeiro = Marvelous City
caption_cairo = Paris of the Nile
