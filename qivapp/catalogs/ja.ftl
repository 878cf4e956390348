### Qiv Travel: 日本語。

app_title = Qiv トラベル

## Settings
language = 言語
lang_en = English
lang_fr = Français
lang_ar = العربية
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
restart_direction = レイアウトの向きを変えるには、選んだ言語でアプリを再起動してください。
use_dark = ダークモード
use_light = ライトモード
preferences = 設定
artwork_note = 都市のイラストは Qiv トラベルのために描き下ろしました · Qiv で作成

## Navigation
discover = 発見
my_trip = マイトリップ

## Discover page
collection = { NUMBER($count, maximumFractionDigits: 0) }の都市。可能性に満ちた世界へ。
escape_caption = 心に残る場所を見つけよう。
choose_city = どこへ出かけますか？
search_cities = 都市や国を検索
no_cities = 検索に一致する都市はありません。
map_heading = 世界を探検しよう
map_hint = ピンを選んで旅の計画を立てましょう。
map_world = 世界全体
map_zoom_in = 拡大
map_zoom_out = 縮小
map_loading = 地図を読み込んでいます…
map_unavailable = 地図を表示できません。上の都市はこれまでどおりすべて閲覧できます。

## City page and its planning form
city_map_label = { $city }の地図
city_map_unavailable = 地図を表示できません。旅の計画と保存はこれまでどおり行えます。
departure = 出発日
stay = 滞在
stay_length = { NUMBER($count, maximumFractionDigits: 0) }泊
travelers = 人数
ticket_class = 座席クラス
ticket_economy = エコノミー
ticket_business = ビジネス
ticket_first_class = ファースト
interests = 興味
interest_mixed = いろいろ少しずつ
interest_culture = 文化とグルメ
interest_nature = アウトドアと自然
round_trip = 往復
one_way = 片道
trip_name = 旅の名前
trip_name_hint = ちょっとした小旅行
save_trip = 旅を保存

## Trip page
trip_empty = 次の物語はここから始まります。
trip_saved = あなたの旅、思い描く準備ができました。
departing_on = 出発日：{ DATETIME($date, dateStyle: "long") }
return_on = 帰着日：{ DATETIME($date, dateStyle: "long") }
traveler_count = 人数：{ NUMBER($count, maximumFractionDigits: 0) }名
saved_note = このセッションの間だけ保存されます。これは旅のインスピレーションのためのデモで、予約サービスではありません。
edit_trip = さらに探す

## Destinations
city_paris = パリ
city_tokyo = 東京
city_new_york = ニューヨーク
city_london = ロンドン
city_rome = ローマ
city_barcelona = バルセロナ
city_sydney = シドニー
city_moscow = モスクワ
city_cape_town = ケープタウン
city_bangkok = バンコク
city_toronto = トロント
city_lisbon = リスボン
city_dubai = ドバイ
city_singapore = シンガポール
city_hong_kong = 香港
city_melbourne = メルボルン
city_berlin = ベルリン
city_amsterdam = アムステルダム
city_vancouver = バンクーバー
city_buenos_aires = ブエノスアイレス
city_sao_paulo = サンパウロ
city_taipei = 台北
city_istanbul = イスタンブール
city_mexico_city = メキシコシティ
city_dublin = ダブリン
city_las_vegas = ラスベガス
city_rio_de_janeiro = リオデジャネイロ
city_cairo = カイロ

caption_paris = 光の都
caption_tokyo = 日本の首都
caption_new_york = ビッグアップル
caption_london = 霧の都
caption_rome = 永遠の都
caption_barcelona = ガウディの街
caption_sydney = 港の街
caption_moscow = 第三のローマ
caption_cape_town = マザーシティ
caption_bangkok = 天使の都
caption_toronto = クイーン・シティ
caption_lisbon = 七つの丘の街
caption_dubai = 黄金の都
caption_singapore = ライオンの街
caption_hong_kong = 東洋の真珠
caption_melbourne = 湾のほとりの街
caption_berlin = 灰色の街
caption_amsterdam = 北のヴェネツィア
caption_vancouver = 雨の街
caption_buenos_aires = 南米のパリ
caption_sao_paulo = サンパ
caption_taipei = 夜市と台北101
caption_istanbul = ヨーロッパとアジアが出会う街
caption_mexico_city = ユネスコ・デザイン都市
caption_dublin = 美しき街
caption_las_vegas = 罪の街
caption_rio_de_janeiro = 素晴らしき街
caption_cairo = ナイルのパリ
