### Qiv Travel：简体中文。

app_title = Qiv 旅行

## Settings
language = 语言
lang_en = English
lang_fr = Français
lang_ar = العربية
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
restart_direction = 以所选语言重新启动应用，即可更改界面的布局方向。
use_dark = 深色模式
use_light = 浅色模式
preferences = 设置
artwork_note = 城市插画专为 Qiv 旅行绘制 · 使用 Qiv 构建

## Navigation
discover = 发现
my_trip = 我的行程

## Discover page
collection = { NUMBER($count, maximumFractionDigits: 0) } 座城市，无限可能。
escape_caption = 找到一个让你念念不忘的地方。
choose_city = 你想去哪里？
search_cities = 搜索城市或国家
no_cities = 没有符合搜索条件的城市。
map_heading = 探索世界
map_hint = 选择一个图钉，规划你的旅程。
map_world = 世界全景
map_zoom_in = 放大
map_zoom_out = 缩小
map_loading = 正在加载地图…
map_unavailable = 地图暂不可用。你仍可以浏览上方的所有城市。

## City page and its planning form
city_map_label = { $city }地图
city_map_unavailable = 地图暂不可用。你仍可以规划并保存行程。
departure = 出发日期
stay = 停留
stay_length = { NUMBER($count, maximumFractionDigits: 0) } 晚
travelers = 人数
ticket_class = 舱位
ticket_economy = 经济舱
ticket_business = 商务舱
ticket_first_class = 头等舱
interests = 兴趣
interest_mixed = 样样都来一点
interest_culture = 文化与美食
interest_nature = 户外与自然
round_trip = 往返
one_way = 单程
trip_name = 行程名称
trip_name_hint = 一段小小的假期
save_trip = 保存我的行程

## Trip page
trip_empty = 你的下一段故事从这里开始。
trip_saved = 你的行程已就绪，尽情憧憬吧。
departing_on = { DATETIME($date, dateStyle: "long") }出发
return_on = { DATETIME($date, dateStyle: "long") }返程
traveler_count = 人数：{ NUMBER($count, maximumFractionDigits: 0) } 人
saved_note = 仅在本次会话中保存。这是一个旅行灵感演示，并非预订服务。
edit_trip = 继续探索

## Destinations
city_paris = 巴黎
city_tokyo = 东京
city_new_york = 纽约
city_london = 伦敦
city_rome = 罗马
city_barcelona = 巴塞罗那
city_sydney = 悉尼
city_moscow = 莫斯科
city_cape_town = 开普敦
city_bangkok = 曼谷
city_toronto = 多伦多
city_lisbon = 里斯本
city_dubai = 迪拜
city_singapore = 新加坡
city_hong_kong = 香港
city_melbourne = 墨尔本
city_berlin = 柏林
city_amsterdam = 阿姆斯特丹
city_vancouver = 温哥华
city_buenos_aires = 布宜诺斯艾利斯
city_sao_paulo = 圣保罗
city_taipei = 台北
city_istanbul = 伊斯坦布尔
city_mexico_city = 墨西哥城
city_dublin = 都柏林
city_las_vegas = 拉斯维加斯
city_rio_de_janeiro = 里约热内卢
city_cairo = 开罗

caption_paris = 光之城
caption_tokyo = 日本首都
caption_new_york = 大苹果
caption_london = 雾都
caption_rome = 永恒之城
caption_barcelona = 高迪之城
caption_sydney = 海港之城
caption_moscow = 第三罗马
caption_cape_town = 母亲城
caption_bangkok = 天使之城
caption_toronto = 女王城
caption_lisbon = 七丘之城
caption_dubai = 黄金之城
caption_singapore = 狮城
caption_hong_kong = 东方之珠
caption_melbourne = 海湾之城
caption_berlin = 灰色之城
caption_amsterdam = 北方威尼斯
caption_vancouver = 雨城
caption_buenos_aires = 南美巴黎
caption_sao_paulo = 桑帕
caption_taipei = 夜市与台北101
caption_istanbul = 欧亚交汇之城
caption_mexico_city = 联合国教科文组织“设计之都”
caption_dublin = 美丽之城
caption_las_vegas = 罪恶之城
caption_rio_de_janeiro = 非凡之城
caption_cairo = 尼罗河畔的巴黎
