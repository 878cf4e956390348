### The framework's own vocabulary: French.

## Dialog buttons
qiv_ok = OK
qiv_cancel = Annuler
qiv_yes = Oui
qiv_no = Non
qiv_done = Terminé
qiv_save = Enregistrer
qiv_open = Ouvrir
qiv_open_folder = Choisir un dossier
qiv_close = Fermer
qiv_delete = Supprimer

## Standard menu commands
qiv_cut = Couper
qiv_copy = Copier
qiv_paste = Coller
qiv_select_all = Tout sélectionner
qiv_undo = Annuler
qiv_redo = Rétablir
qiv_about = À propos
qiv_quit = Quitter
qiv_preferences = Préférences
qiv_minimize = Réduire
qiv_fullscreen = Passer en mode plein écran

## Menu titles and application-name commands
qiv_edit = Édition
qiv_about_app = À propos de { $app }
qiv_quit_app = Quitter { $app }

## Window management
qiv_window = Fenêtre
qiv_new_window = Nouvelle fenêtre
qiv_zoom = Réduire/agrandir
qiv_bring_all_front = Tout ramener au premier plan

## Settings pieces and further menu items
qiv_settings_language = Langue
qiv_settings_theme = Apparence
qiv_theme_light = Clair
qiv_theme_dark = Sombre
qiv_theme_system = Système
qiv_toggle_sidebar = Afficher ou masquer la barre latérale
qiv_back = Retour
qiv_navigation_menu = Menu de navigation
qiv_stepper_decrement = Diminuer
qiv_stepper_increment = Augmenter
qiv_file = Fichier
qiv_view = Présentation
qiv_help = Aide
qiv_menu = Menu
qiv_services = Services
qiv_hide = Masquer
qiv_hide_others = Masquer les autres
qiv_show_all = Tout afficher

## Colour picker (accessibility names of the three drawn controls)
qiv_color = Couleurs
qiv_color_hue = Teinte
qiv_color_shade = Saturation et luminosité
qiv_color_opacity = Opacité

## Settings and About surfaces
qiv_settings = Réglages
qiv_check_for_updates = Rechercher des mises à jour…
qiv_settings_general = Général
qiv_settings_updates = Mises à jour
qiv_about_version = Version { $version }
qiv_about_build = Compilation { $build }
qiv_about_website = Site web
qiv_about_source = Code source
qiv_about_privacy = Politique de confidentialité
qiv_about_licenses = Licences
qiv_about_acknowledgements = Remerciements
qiv_settings_done = Terminé
