### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): English.

about_app = About { $app }
settings = Settings…
services = Services
hide_app = Hide { $app }
hide_others = Hide Others
show_all = Show All
quit_app = Quit { $app }
