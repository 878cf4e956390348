### The framework's own vocabulary: German.

## Dialog buttons
qiv_ok = OK
qiv_cancel = Abbrechen
qiv_yes = Ja
qiv_no = Nein
qiv_done = Fertig
qiv_save = Sichern
qiv_open = Öffnen
qiv_open_folder = Ordner auswählen
qiv_close = Schließen
qiv_delete = Löschen

## Standard menu commands
qiv_cut = Ausschneiden
qiv_copy = Kopieren
qiv_paste = Einsetzen
qiv_select_all = Alles auswählen
qiv_undo = Widerrufen
qiv_redo = Wiederholen
qiv_about = Über
qiv_quit = Beenden
qiv_preferences = Einstellungen
qiv_minimize = Minimieren
qiv_fullscreen = Vollbildmodus aktivieren

## Menu titles and application-name commands
qiv_edit = Bearbeiten
qiv_about_app = Über { $app }
qiv_quit_app = { $app } beenden

## Window management
qiv_window = Fenster
qiv_new_window = Neues Fenster
qiv_zoom = Zoomen
qiv_bring_all_front = Alle nach vorne bringen

## Settings pieces and further menu items
qiv_settings_language = Sprache
qiv_settings_theme = Erscheinungsbild
qiv_theme_light = Hell
qiv_theme_dark = Dunkel
qiv_theme_system = System
qiv_toggle_sidebar = Seitenleiste ein-/ausblenden
qiv_back = Zurück
qiv_navigation_menu = Navigationsmenü
qiv_stepper_decrement = Verringern
qiv_stepper_increment = Erhöhen
qiv_file = Ablage
qiv_view = Darstellung
qiv_help = Hilfe
qiv_menu = Menü
qiv_services = Dienste
qiv_hide = Ausblenden
qiv_hide_others = Andere ausblenden
qiv_show_all = Alle einblenden

## Colour picker (accessibility names of the three drawn controls)
qiv_color = Farben
qiv_color_hue = Farbton
qiv_color_shade = Sättigung und Helligkeit
qiv_color_opacity = Deckkraft

## Settings and About surfaces
qiv_settings = Einstellungen
qiv_check_for_updates = Nach Updates suchen …
qiv_settings_general = Allgemein
qiv_settings_updates = Updates
qiv_about_version = Version { $version }
qiv_about_build = Build { $build }
qiv_about_website = Website
qiv_about_source = Quellcode
qiv_about_privacy = Datenschutzrichtlinie
qiv_about_licenses = Lizenzen
qiv_about_acknowledgements = Danksagungen
qiv_settings_done = Fertig
