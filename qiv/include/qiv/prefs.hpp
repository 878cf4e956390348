#pragma once
// Installation of the preferences-backed services.

namespace qiv::prefs {

// The navigation store: a navigation key k is loaded and saved as the preference "qiv.nav." + k.
void install_nav_store();

}  // namespace qiv::prefs
