### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): French.

about_app = À propos de { $app }
settings = Réglages…
services = Services
hide_app = Masquer { $app }
hide_others = Masquer les autres
show_all = Tout afficher
quit_app = Quitter { $app }
