/*
 * Holds the fixed table of cities and answers lookups by position. Each public function goes
 * through one accessor that replaces an index out of range with 0, so callers get the first city
 * and not a failure. A city's position is its identity elsewhere too: page keys, marker tags and
 * saved trips carry the number, so reordering the table changes which city those numbers mean.
 * Localized texts are kept as functions and called at each lookup.
 */
#include "qivapp/destinations.hpp"

#include <array>

#include "qivapp/page.hpp"
#include "qivapp/res/str.hpp"

namespace qivapp::destinations {

namespace {

namespace str = res::str;
using Text = qiv_localization::LocalizedText (*)();

// One row of the table. The rows are filled by position, so the order of these fields must match
// the order of the values below.
struct Destination {
  // An identifier that is not translated. It is also the tail of the artwork's asset name, so
  // renaming it here means renaming the picture.
  std::string_view name;
  // Country, then longitude, then latitude, in degrees with east and north positive. Paris is
  // 2.3522, 48.8566 and New York has the negative longitude -74.006; swapping the pair would put
  // the marker elsewhere.
  Info info;
  // A pointer to the accessor and not a finished text, which lets the table be a compile-time
  // constant.
  Text title;
  Text tagline;
};

// The accessors are generated from the catalogs, so a key missing there fails the build.
constexpr std::array<Destination, kCityCount> kDestinations{{
    {"paris", {"France", 2.3522, 48.8566}, &str::city_paris, &str::caption_paris},
    {"tokyo", {"Japan", 139.6917, 35.6895}, &str::city_tokyo, &str::caption_tokyo},
    {"new_york", {"USA", -74.006, 40.7128}, &str::city_new_york, &str::caption_new_york},
    {"london", {"UK", -0.1278, 51.5074}, &str::city_london, &str::caption_london},
    {"rome", {"Italy", 12.4964, 41.9028}, &str::city_rome, &str::caption_rome},
    {"barcelona", {"Spain", 2.1734, 41.3851}, &str::city_barcelona, &str::caption_barcelona},
    {"sydney", {"Australia", 151.2093, -33.8688}, &str::city_sydney, &str::caption_sydney},
    {"moscow", {"Russia", 37.6184, 55.7512}, &str::city_moscow, &str::caption_moscow},
    {"cape_town", {"South Africa", 18.4241, -33.9249}, &str::city_cape_town, &str::caption_cape_town},
    {"bangkok", {"Thailand", 100.5018, 13.7563}, &str::city_bangkok, &str::caption_bangkok},
    {"toronto", {"Canada", -79.3832, 43.6532}, &str::city_toronto, &str::caption_toronto},
    {"lisbon", {"Portugal", -9.1393, 38.7223}, &str::city_lisbon, &str::caption_lisbon},
    {"dubai", {"UAE", 55.296249, 25.276987}, &str::city_dubai, &str::caption_dubai},
    {"singapore", {"Singapore", 103.8198, 1.3521}, &str::city_singapore, &str::caption_singapore},
    {"hong_kong", {"China", 114.1588, 22.2875}, &str::city_hong_kong, &str::caption_hong_kong},
    {"melbourne", {"Australia", 144.9631, -37.8136}, &str::city_melbourne, &str::caption_melbourne},
    {"berlin", {"Germany", 13.405, 52.52}, &str::city_berlin, &str::caption_berlin},
    {"amsterdam", {"Netherlands", 4.8922, 52.3731}, &str::city_amsterdam, &str::caption_amsterdam},
    {"vancouver", {"Canada", -123.1207, 49.2827}, &str::city_vancouver, &str::caption_vancouver},
    {"buenos_aires", {"Argentina", -58.3816, -34.6037}, &str::city_buenos_aires, &str::caption_buenos_aires},
    {"sao_paulo", {"Brazil", -46.6333, -23.5505}, &str::city_sao_paulo, &str::caption_sao_paulo},
    {"taipei", {"Taiwan", 121.5654, 25.0329}, &str::city_taipei, &str::caption_taipei},
    {"istanbul", {"Turkey", 28.9784, 41.0082}, &str::city_istanbul, &str::caption_istanbul},
    {"mexico_city", {"Mexico", -99.1332, 19.4326}, &str::city_mexico_city, &str::caption_mexico_city},
    {"dublin", {"Ireland", -6.2603, 53.3498}, &str::city_dublin, &str::caption_dublin},
    {"las_vegas", {"USA", -115.1398, 36.1699}, &str::city_las_vegas, &str::caption_las_vegas},
    {"rio_de_janeiro", {"Brazil", -43.1729, -22.9068}, &str::city_rio_de_janeiro, &str::caption_rio_de_janeiro},
    {"cairo", {"Egypt", 31.2357, 30.0444}, &str::city_cairo, &str::caption_cairo},
}};

// The index is unsigned, so one comparison covers both ends: a -1 converted to std::size_t is huge
// and also lands on entry 0. The reference stays valid for the whole run because the table is
// static.
const Destination& at(std::size_t index) { return kDestinations[index < kCityCount ? index : 0]; }

}  // namespace

std::string_view name_part(std::size_t index) { return at(index).name; }
Info info(std::size_t index) { return at(index).info; }
qiv_localization::LocalizedText title(std::size_t index) { return at(index).title(); }
qiv_localization::LocalizedText tagline(std::size_t index) { return at(index).tagline(); }
// Index 1 gives "photo_tokyo". The name is copied into a string first because it is a string_view,
// which cannot be relied on to join with a string by +.
std::string artwork(std::size_t index) { return "photo_" + std::string(at(index).name); }

}  // namespace qivapp::destinations
