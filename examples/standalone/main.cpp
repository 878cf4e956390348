// A first qiv application: a name field, a greeting that follows it and a button that counts,
// every text from the catalogs in English or French.
#include <string>

#include "greeter/res/str.hpp"
#include "qiv/launch.hpp"
#include "qiv/localization.hpp"
#include "qiv_pieces/qiv_pieces.hpp"

namespace str = greeter::res::str;
using namespace qiv_pieces;
using qiv_reactive::Signal;

qiv_core::AnyPiece greeter_page() {
  Signal<std::string> name(std::string("Ada"));
  Signal<double> waves(0.0);
  return column(label(str::title()).preset(LabelStyle::large_title()),
                text_field(name).placeholder(str::name_hint()).width(240),
                label(str::greeting(name)).preset(LabelStyle::headline()),
                button(str::wave()).style(ButtonStyle::Prominent).action([waves] {
                  waves.set(waves.get_untracked() + 1);
                }),
                label(str::waves(waves)))
      .spacing(Space::Md)
      .padding(Space::Xl)
      .any();
}

int main() {
  qiv_spec::WindowOptions options;
  options.app_name = "Greeter";
  options.title_fn = [] { return str::title().format(); };
  options.size = {420, 320};
  options.localization = qiv::localized(greeter::res::catalog_source(), "en");
  qiv::launch(std::move(options), [] { return greeter_page(); });
  return 0;
}
