### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): German.

about_app = Über { $app }
settings = Einstellungen …
services = Dienste
hide_app = { $app } ausblenden
hide_others = Andere ausblenden
show_all = Alle einblenden
quit_app = { $app } beenden
