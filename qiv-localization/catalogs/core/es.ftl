### The framework's own vocabulary: Spanish.

## Dialog buttons
qiv_ok = Aceptar
qiv_cancel = Cancelar
qiv_yes = Sí
qiv_no = No
qiv_done = Listo
qiv_save = Guardar
qiv_open = Abrir
qiv_open_folder = Elegir carpeta
qiv_close = Cerrar
qiv_delete = Eliminar

## Standard menu commands
qiv_cut = Cortar
qiv_copy = Copiar
qiv_paste = Pegar
qiv_select_all = Seleccionar todo
qiv_undo = Deshacer
qiv_redo = Rehacer
qiv_about = Acerca de
qiv_quit = Salir
qiv_preferences = Preferencias
qiv_minimize = Minimizar
qiv_fullscreen = Entrar en pantalla completa

## Menu titles and application-name commands
qiv_edit = Edición
qiv_about_app = Acerca de { $app }
qiv_quit_app = Salir de { $app }

## Window management
qiv_window = Ventana
qiv_new_window = Nueva ventana
qiv_zoom = Zoom
qiv_bring_all_front = Traer todo al frente

## Settings pieces and further menu items
qiv_settings_language = Idioma
qiv_settings_theme = Apariencia
qiv_theme_light = Claro
qiv_theme_dark = Oscuro
qiv_theme_system = Sistema
qiv_toggle_sidebar = Mostrar u ocultar la barra lateral
qiv_back = Atrás
qiv_navigation_menu = Menú de navegación
qiv_stepper_decrement = Disminuir
qiv_stepper_increment = Aumentar
qiv_file = Archivo
qiv_view = Visualización
qiv_help = Ayuda
qiv_menu = Menú
qiv_services = Servicios
qiv_hide = Ocultar
qiv_hide_others = Ocultar otros
qiv_show_all = Mostrar todo

## Colour picker (accessibility names of the three drawn controls)
qiv_color = Colores
qiv_color_hue = Tono
qiv_color_shade = Saturación y brillo
qiv_color_opacity = Opacidad

## Settings and About surfaces
qiv_settings = Ajustes
qiv_check_for_updates = Buscar actualizaciones…
qiv_settings_general = General
qiv_settings_updates = Actualizaciones
qiv_about_version = Versión { $version }
qiv_about_build = Compilación { $build }
qiv_about_website = Sitio web
qiv_about_source = Código fuente
qiv_about_privacy = Política de privacidad
qiv_about_licenses = Licencias
qiv_about_acknowledgements = Agradecimientos
qiv_settings_done = Listo
