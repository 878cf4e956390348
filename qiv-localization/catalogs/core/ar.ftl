### The framework's own vocabulary: Arabic.

## Dialog buttons
qiv_ok = حسنًا
qiv_cancel = إلغاء
qiv_yes = نعم
qiv_no = لا
qiv_done = تم
qiv_save = حفظ
qiv_open = فتح
qiv_open_folder = اختيار مجلد
qiv_close = إغلاق
qiv_delete = حذف

## Standard menu commands
qiv_cut = قص
qiv_copy = نسخ
qiv_paste = لصق
qiv_select_all = تحديد الكل
qiv_undo = تراجع
qiv_redo = إعادة
qiv_about = حول
qiv_quit = إنهاء
qiv_preferences = الإعدادات
qiv_minimize = تصغير
qiv_fullscreen = الدخول إلى ملء الشاشة

## Menu titles and application-name commands
qiv_edit = تحرير
qiv_about_app = حول { $app }
qiv_quit_app = إنهاء { $app }

## Window management
qiv_window = نافذة
qiv_new_window = نافذة جديدة
qiv_zoom = تكبير/تصغير
qiv_bring_all_front = إحضار الكل إلى المقدمة

## Settings pieces and further menu items
qiv_settings_language = اللغة
qiv_settings_theme = المظهر
qiv_theme_light = فاتح
qiv_theme_dark = داكن
qiv_theme_system = النظام
qiv_toggle_sidebar = إظهار الشريط الجانبي أو إخفاؤه
qiv_back = رجوع
qiv_navigation_menu = قائمة التنقل
qiv_stepper_decrement = تقليل
qiv_stepper_increment = زيادة
qiv_file = ملف
qiv_view = عرض
qiv_help = مساعدة
qiv_menu = القائمة
qiv_services = الخدمات
qiv_hide = إخفاء
qiv_hide_others = إخفاء الآخرين
qiv_show_all = إظهار الكل

## Colour picker (accessibility names of the three drawn controls)
qiv_color = الألوان
qiv_color_hue = درجة اللون
qiv_color_shade = التشبع والسطوع
qiv_color_opacity = العتامة

## Settings and About surfaces
qiv_settings = الإعدادات
qiv_check_for_updates = التحقق من وجود تحديثات…
qiv_settings_general = عام
qiv_settings_updates = التحديثات
qiv_about_version = الإصدار { $version }
qiv_about_build = البنية { $build }
qiv_about_website = موقع الويب
qiv_about_source = الشيفرة المصدر
qiv_about_privacy = سياسة الخصوصية
qiv_about_licenses = التراخيص
qiv_about_acknowledgements = شكر وتقدير
qiv_settings_done = تم
