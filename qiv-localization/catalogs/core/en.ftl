### The framework's own vocabulary: English.

## Dialog buttons
qiv_ok = OK
qiv_cancel = Cancel
qiv_yes = Yes
qiv_no = No
qiv_done = Done
qiv_save = Save
qiv_open = Open
qiv_open_folder = Choose Folder
qiv_close = Close
qiv_delete = Delete

## Standard menu commands
qiv_cut = Cut
qiv_copy = Copy
qiv_paste = Paste
qiv_select_all = Select All
qiv_undo = Undo
qiv_redo = Redo
qiv_about = About
qiv_quit = Quit
qiv_preferences = Preferences
qiv_minimize = Minimize
qiv_fullscreen = Enter Full Screen

## Menu titles and application-name commands
qiv_edit = Edit
qiv_about_app = About { $app }
qiv_quit_app = Quit { $app }

## Window management
qiv_window = Window
qiv_new_window = New Window
qiv_zoom = Zoom
qiv_bring_all_front = Bring All to Front

## Settings pieces and further menu items
qiv_settings_language = Language
qiv_settings_theme = Appearance
qiv_theme_light = Light
qiv_theme_dark = Dark
qiv_theme_system = System
qiv_toggle_sidebar = Toggle Sidebar
qiv_back = Back
qiv_navigation_menu = Navigation menu
qiv_stepper_decrement = Decrease
qiv_stepper_increment = Increase
qiv_file = File
qiv_view = View
qiv_help = Help
qiv_menu = Menu
qiv_services = Services
qiv_hide = Hide
qiv_hide_others = Hide Others
qiv_show_all = Show All

## Colour picker (accessibility names of the three drawn controls)
qiv_color = Colors
qiv_color_hue = Hue
qiv_color_shade = Saturation and brightness
qiv_color_opacity = Opacity

## Settings and About surfaces
qiv_settings = Settings
qiv_check_for_updates = Check for Updates…
qiv_settings_general = General
qiv_settings_updates = Updates
qiv_about_version = Version { $version }
qiv_about_build = Build { $build }
qiv_about_website = Website
qiv_about_source = Source Code
qiv_about_privacy = Privacy Policy
qiv_about_licenses = Licenses
qiv_about_acknowledgements = Acknowledgements
qiv_settings_done = Done
