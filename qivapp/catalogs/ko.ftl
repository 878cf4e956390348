### Qiv Travel: 한국어.

app_title = Qiv 트래블

## Settings
language = 언어
lang_en = English
lang_fr = Français
lang_ar = العربية
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
restart_direction = 레이아웃 방향을 바꾸려면 선택한 언어로 앱을 다시 시작하세요.
use_dark = 다크 모드
use_light = 라이트 모드
preferences = 설정
artwork_note = 도시 일러스트는 Qiv 트래블을 위해 직접 그렸습니다 · Qiv로 제작

## Navigation
discover = 둘러보기
my_trip = 내 여행

## Discover page
collection = { NUMBER($count, maximumFractionDigits: 0) }개 도시. 가능성으로 가득한 세계.
escape_caption = 오래도록 마음에 남을 곳을 찾아보세요.
choose_city = 어디로 떠나 볼까요?
search_cities = 도시 또는 국가 검색
no_cities = 검색과 일치하는 도시가 없습니다.
map_heading = 세계 탐험
map_hint = 핀을 선택해 여행을 계획해 보세요.
map_world = 전체 지도
map_zoom_in = 확대
map_zoom_out = 축소
map_loading = 지도를 불러오는 중…
map_unavailable = 지도를 표시할 수 없습니다. 위의 모든 도시는 계속 둘러볼 수 있습니다.

## City page and its planning form
city_map_label = { $city } 지도
city_map_unavailable = 지도를 표시할 수 없습니다. 여행 계획과 저장은 계속할 수 있습니다.
departure = 출발일
stay = 체류
stay_length = { NUMBER($count, maximumFractionDigits: 0) }박
travelers = 인원
ticket_class = 좌석 등급
ticket_economy = 이코노미
ticket_business = 비즈니스
ticket_first_class = 퍼스트 클래스
interests = 관심사
interest_mixed = 조금씩 전부
interest_culture = 문화와 미식
interest_nature = 아웃도어와 자연
round_trip = 왕복
one_way = 편도
trip_name = 여행 이름
trip_name_hint = 잠시 떠나는 여행
save_trip = 내 여행 저장

## Trip page
trip_empty = 다음 이야기는 여기서 시작됩니다.
trip_saved = 꿈꿀 준비가 된 당신의 여행.
departing_on = 출발일: { DATETIME($date, dateStyle: "long") }
return_on = 돌아오는 날: { DATETIME($date, dateStyle: "long") }
traveler_count = 인원: { NUMBER($count, maximumFractionDigits: 0) }명
saved_note = 이 세션 동안만 저장됩니다. 여행 영감을 위한 데모이며 예약 서비스가 아닙니다.
edit_trip = 계속 둘러보기

## Destinations
city_paris = 파리
city_tokyo = 도쿄
city_new_york = 뉴욕
city_london = 런던
city_rome = 로마
city_barcelona = 바르셀로나
city_sydney = 시드니
city_moscow = 모스크바
city_cape_town = 케이프타운
city_bangkok = 방콕
city_toronto = 토론토
city_lisbon = 리스본
city_dubai = 두바이
city_singapore = 싱가포르
city_hong_kong = 홍콩
city_melbourne = 멜버른
city_berlin = 베를린
city_amsterdam = 암스테르담
city_vancouver = 밴쿠버
city_buenos_aires = 부에노스아이레스
city_sao_paulo = 상파울루
city_taipei = 타이베이
city_istanbul = 이스탄불
city_mexico_city = 멕시코시티
city_dublin = 더블린
city_las_vegas = 라스베이거스
city_rio_de_janeiro = 리우데자네이루
city_cairo = 카이로

caption_paris = 빛의 도시
caption_tokyo = 일본의 수도
caption_new_york = 빅 애플
caption_london = 안개의 도시
caption_rome = 영원의 도시
caption_barcelona = 가우디의 도시
caption_sydney = 항구의 도시
caption_moscow = 제3의 로마
caption_cape_town = 마더 시티
caption_bangkok = 천사의 도시
caption_toronto = 여왕의 도시
caption_lisbon = 일곱 언덕의 도시
caption_dubai = 황금의 도시
caption_singapore = 사자의 도시
caption_hong_kong = 동양의 진주
caption_melbourne = 만을 품은 도시
caption_berlin = 회색 도시
caption_amsterdam = 북유럽의 베네치아
caption_vancouver = 비의 도시
caption_buenos_aires = 남미의 파리
caption_sao_paulo = 삼파
caption_taipei = 야시장과 타이베이 101
caption_istanbul = 유럽과 아시아가 만나는 곳
caption_mexico_city = 유네스코 디자인 도시
caption_dublin = 아름다운 도시
caption_las_vegas = 죄악의 도시
caption_rio_de_janeiro = 경이로운 도시
caption_cairo = 나일강의 파리
