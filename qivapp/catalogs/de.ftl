### Qiv Travel: Deutsch.

app_title = Qiv Travel

## Settings
language = Sprache
lang_en = English
lang_fr = Français
lang_ar = العربية
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
restart_direction = Starten Sie die App in der gewählten Sprache neu, um die Leserichtung der Oberfläche zu ändern.
use_dark = Dunkelmodus
use_light = Hellmodus
preferences = Einstellungen
artwork_note = Stadtillustrationen eigens für Qiv Travel gezeichnet · Erstellt mit Qiv

## Navigation
discover = Entdecken
my_trip = Meine Reise

## Discover page
collection = { $count ->
    [one] { NUMBER($count, maximumFractionDigits: 0) } Stadt. Eine Welt voller Möglichkeiten.
   *[other] { NUMBER($count, maximumFractionDigits: 0) } Städte. Eine Welt voller Möglichkeiten.
}
escape_caption = Finden Sie einen Ort, der Sie nicht mehr loslässt.
choose_city = Wohin soll die Reise gehen?
search_cities = Städte oder Länder suchen
no_cities = Keine Stadt passt zu Ihrer Suche.
map_heading = Die Welt entdecken
map_hint = Wählen Sie eine Stecknadel, um Ihren Besuch zu planen.
map_world = Weltansicht
map_zoom_in = Vergrößern
map_zoom_out = Verkleinern
map_loading = Karte wird geladen …
map_unavailable = Die Karte ist nicht verfügbar. Alle Städte oben können Sie trotzdem durchstöbern.

## City page and its planning form
city_map_label = Karte von { $city }
city_map_unavailable = Die Karte ist nicht verfügbar. Sie können Ihre Reise trotzdem planen und speichern.
departure = Abreise
stay = Aufenthalt
stay_length = { $count ->
    [one] { NUMBER($count, maximumFractionDigits: 0) } Nacht
   *[other] { NUMBER($count, maximumFractionDigits: 0) } Nächte
}
travelers = Reisende
ticket_class = Klasse
ticket_economy = Economy
ticket_business = Business
ticket_first_class = Erste Klasse
interests = Interessen
interest_mixed = Von allem etwas
interest_culture = Kultur & Kulinarik
interest_nature = Natur & Outdoor
round_trip = Hin- und Rückreise
one_way = Nur Hinreise
trip_name = Name der Reise
trip_name_hint = Eine kleine Auszeit
save_trip = Meine Reise speichern

## Trip page
trip_empty = Hier beginnt Ihr nächstes Kapitel.
trip_saved = Ihre Reise – bereit zum Träumen.
departing_on = Abreise am { DATETIME($date, dateStyle: "long") }
return_on = Rückkehr am { DATETIME($date, dateStyle: "long") }
traveler_count = Reisende: { NUMBER($count, maximumFractionDigits: 0) }
saved_note = Für diese Sitzung gespeichert. Dies ist eine Demo zur Reiseinspiration, kein Buchungsdienst.
edit_trip = Weiter entdecken

## Destinations
city_paris = Paris
city_tokyo = Tokio
city_new_york = New York
city_london = London
city_rome = Rom
city_barcelona = Barcelona
city_sydney = Sydney
city_moscow = Moskau
city_cape_town = Kapstadt
city_bangkok = Bangkok
city_toronto = Toronto
city_lisbon = Lissabon
city_dubai = Dubai
city_singapore = Singapur
city_hong_kong = Hongkong
city_melbourne = Melbourne
city_berlin = Berlin
city_amsterdam = Amsterdam
city_vancouver = Vancouver
city_buenos_aires = Buenos Aires
city_sao_paulo = São Paulo
city_taipei = Taipeh
city_istanbul = Istanbul
city_mexico_city = Mexiko-Stadt
city_dublin = Dublin
city_las_vegas = Las Vegas
city_rio_de_janeiro = Rio de Janeiro
city_cairo = Kairo

caption_paris = Die Stadt der Lichter
caption_tokyo = Japans Hauptstadt
caption_new_york = Der Big Apple
caption_london = Die Nebelmetropole
caption_rome = Die Ewige Stadt
caption_barcelona = Die Stadt Gaudís
caption_sydney = Die Hafenstadt
caption_moscow = Das Dritte Rom
caption_cape_town = Die Mutterstadt
caption_bangkok = Die Stadt der Engel
caption_toronto = Die Königinstadt
caption_lisbon = Die Stadt der sieben Hügel
caption_dubai = Die Stadt des Goldes
caption_singapore = Die Löwenstadt
caption_hong_kong = Die Perle des Orients
caption_melbourne = Die Stadt an der Bucht
caption_berlin = Die graue Stadt
caption_amsterdam = Das Venedig des Nordens
caption_vancouver = Die Regenstadt
caption_buenos_aires = Das Paris Südamerikas
caption_sao_paulo = Sampa
caption_taipei = Nachtmärkte und Taipei 101
caption_istanbul = Wo Europa auf Asien trifft
caption_mexico_city = UNESCO-Stadt des Designs
caption_dublin = Die schöne Stadt
caption_las_vegas = Die Stadt der Sünde
caption_rio_de_janeiro = Die wunderbare Stadt
caption_cairo = Das Paris am Nil
