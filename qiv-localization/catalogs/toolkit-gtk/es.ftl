### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): Spanish.

about_app = Acerca de { $app }
settings = Ajustes…
services = Servicios
hide_app = Ocultar { $app }
hide_others = Ocultar otros
show_all = Mostrar todo
quit_app = Salir de { $app }
