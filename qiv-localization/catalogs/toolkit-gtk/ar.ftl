### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): Arabic.

about_app = حول { $app }
settings = الإعدادات…
services = الخدمات
hide_app = إخفاء { $app }
hide_others = إخفاء الآخرين
show_all = إظهار الكل
quit_app = إنهاء { $app }
