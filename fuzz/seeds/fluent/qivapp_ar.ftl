### Qiv Travel: العربية (من اليمين إلى اليسار).

app_title = Qiv للسفر

## Settings
language = اللغة
lang_en = English
lang_fr = Français
lang_ar = العربية
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
restart_direction = أعد تشغيل التطبيق باللغة المختارة لتغيير اتجاه الواجهة.
use_dark = الوضع الداكن
use_light = الوضع الفاتح
preferences = الإعدادات
artwork_note = رسوم المدن مرسومة خصيصًا لتطبيق Qiv للسفر · صُنع باستخدام Qiv

## Navigation
discover = استكشف
my_trip = رحلتي

## Discover page
collection = { $count ->
    [zero] لا مدن بعد. عالمٌ من الإمكانيات.
    [one] مدينة واحدة. عالمٌ من الإمكانيات.
    [two] مدينتان. عالمٌ من الإمكانيات.
    [few] { NUMBER($count, maximumFractionDigits: 0) } مدن. عالمٌ من الإمكانيات.
    [many] { NUMBER($count, maximumFractionDigits: 0) } مدينة. عالمٌ من الإمكانيات.
   *[other] { NUMBER($count, maximumFractionDigits: 0) } مدينة. عالمٌ من الإمكانيات.
}
escape_caption = اعثر على مكان يبقى في ذاكرتك.
choose_city = إلى أين ستذهب؟
search_cities = ابحث عن مدن أو بلدان
no_cities = لا توجد مدن تطابق بحثك.
map_heading = استكشف العالم
map_hint = اختر دبوسًا لتخطط لزيارتك.
map_world = عرض العالم
map_zoom_in = تكبير
map_zoom_out = تصغير
map_loading = جارٍ تحميل الخريطة…
map_unavailable = الخريطة غير متاحة. لا يزال بإمكانك تصفح كل المدن أعلاه.

## City page and its planning form
city_map_label = خريطة { $city }
city_map_unavailable = الخريطة غير متاحة. لا يزال بإمكانك تخطيط رحلتك وحفظها.
departure = المغادرة
stay = مدة الإقامة
stay_length = { $count ->
    [zero] دون مبيت
    [one] ليلة واحدة
    [two] ليلتان
    [few] { NUMBER($count, maximumFractionDigits: 0) } ليالٍ
    [many] { NUMBER($count, maximumFractionDigits: 0) } ليلة
   *[other] { NUMBER($count, maximumFractionDigits: 0) } ليلة
}
travelers = المسافرون
ticket_class = الدرجة
ticket_economy = الدرجة السياحية
ticket_business = درجة رجال الأعمال
ticket_first_class = الدرجة الأولى
interests = الاهتمامات
interest_mixed = قليل من كل شيء
interest_culture = الثقافة والطعام
interest_nature = الطبيعة والهواء الطلق
round_trip = ذهاب وعودة
one_way = ذهاب فقط
trip_name = اسم الرحلة
trip_name_hint = استراحة قصيرة
save_trip = احفظ رحلتي

## Trip page
trip_empty = فصلك القادم يبدأ من هنا.
trip_saved = رحلتك جاهزة لتحلم بها.
departing_on = المغادرة في { DATETIME($date, dateStyle: "long") }
return_on = العودة في { DATETIME($date, dateStyle: "long") }
traveler_count = المسافرون: { NUMBER($count, maximumFractionDigits: 0) }
saved_note = محفوظة لهذه الجلسة فقط. هذا عرض توضيحي لإلهام السفر، وليس خدمة حجز.
edit_trip = تابع الاستكشاف

## Destinations
city_paris = باريس
city_tokyo = طوكيو
city_new_york = نيويورك
city_london = لندن
city_rome = روما
city_barcelona = برشلونة
city_sydney = سيدني
city_moscow = موسكو
city_cape_town = كيب تاون
city_bangkok = بانكوك
city_toronto = تورونتو
city_lisbon = لشبونة
city_dubai = دبي
city_singapore = سنغافورة
city_hong_kong = هونغ كونغ
city_melbourne = ملبورن
city_berlin = برلين
city_amsterdam = أمستردام
city_vancouver = فانكوفر
city_buenos_aires = بوينس آيرس
city_sao_paulo = ساو باولو
city_taipei = تايبيه
city_istanbul = إسطنبول
city_mexico_city = مدينة مكسيكو
city_dublin = دبلن
city_las_vegas = لاس فيغاس
city_rio_de_janeiro = ريو دي جانيرو
city_cairo = القاهرة

caption_paris = مدينة النور
caption_tokyo = عاصمة اليابان
caption_new_york = التفاحة الكبيرة
caption_london = مدينة الضباب
caption_rome = المدينة الخالدة
caption_barcelona = مدينة غاودي
caption_sydney = مدينة الميناء
caption_moscow = روما الثالثة
caption_cape_town = المدينة الأم
caption_bangkok = مدينة الملائكة
caption_toronto = المدينة الملكة
caption_lisbon = مدينة التلال السبع
caption_dubai = مدينة الذهب
caption_singapore = مدينة الأسد
caption_hong_kong = لؤلؤة الشرق
caption_melbourne = المدينة على الخليج
caption_berlin = المدينة الرمادية
caption_amsterdam = بندقية الشمال
caption_vancouver = مدينة المطر
caption_buenos_aires = باريس الأمريكتين
caption_sao_paulo = سامبا
caption_taipei = الأسواق الليلية وبرج تايبيه 101
caption_istanbul = حيث تلتقي أوروبا بآسيا
caption_mexico_city = مدينة التصميم لدى اليونسكو
caption_dublin = المدينة الجميلة
caption_las_vegas = مدينة الخطيئة
caption_rio_de_janeiro = المدينة الرائعة
caption_cairo = باريس النيل
