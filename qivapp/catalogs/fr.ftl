### Qiv Travel : français.

app_title = Qiv Travel

## Settings
language = Langue
lang_en = English
lang_fr = Français
lang_ar = العربية
lang_de = Deutsch
lang_ja = 日本語
lang_zh = 简体中文
lang_ko = 한국어
restart_direction = Redémarrez l’application dans la langue choisie pour changer le sens de la mise en page.
use_dark = Mode sombre
use_light = Mode clair
preferences = Réglages
artwork_note = Illustrations des villes dessinées pour Qiv Travel · Créé avec Qiv

## Navigation
discover = Découvrir
my_trip = Mon voyage

## Discover page
collection = { $count ->
    [one] { NUMBER($count, maximumFractionDigits: 0) } ville. Un monde de possibilités.
   *[other] { NUMBER($count, maximumFractionDigits: 0) } villes. Un monde de possibilités.
}
escape_caption = Trouvez un lieu qui reste en vous.
choose_city = Où irez-vous ?
search_cities = Rechercher une ville ou un pays
no_cities = Aucune ville ne correspond à votre recherche.
map_heading = Explorez le monde
map_hint = Choisissez une épingle pour préparer votre visite.
map_world = Vue du monde
map_zoom_in = Zoom avant
map_zoom_out = Zoom arrière
map_loading = Chargement de la carte…
map_unavailable = La carte est indisponible. Vous pouvez tout de même parcourir toutes les villes ci-dessus.

## City page and its planning form
city_map_label = Carte de { $city }
city_map_unavailable = La carte est indisponible. Vous pouvez tout de même préparer et enregistrer votre voyage.
departure = Départ
stay = Séjour
stay_length = { $count ->
    [one] { NUMBER($count, maximumFractionDigits: 0) } nuit
   *[other] { NUMBER($count, maximumFractionDigits: 0) } nuits
}
travelers = Voyageurs
ticket_class = Classe
ticket_economy = Économique
ticket_business = Affaires
ticket_first_class = Première classe
interests = Centres d’intérêt
interest_mixed = Un peu de tout
interest_culture = Culture et gastronomie
interest_nature = Plein air et nature
round_trip = Aller-retour
one_way = Aller simple
trip_name = Nom du voyage
trip_name_hint = Une petite escapade
save_trip = Enregistrer mon voyage

## Trip page
trip_empty = Votre prochain chapitre commence ici.
trip_saved = Votre voyage, prêt à faire rêver.
departing_on = Départ le { DATETIME($date, dateStyle: "long") }
return_on = Retour le { DATETIME($date, dateStyle: "long") }
traveler_count = Voyageurs : { NUMBER($count, maximumFractionDigits: 0) }
saved_note = Enregistré pour cette session. Ceci est une démo pour rêver de voyages, pas un service de réservation.
edit_trip = Continuer à explorer

## Destinations
city_paris = Paris
city_tokyo = Tokyo
city_new_york = New York
city_london = Londres
city_rome = Rome
city_barcelona = Barcelone
city_sydney = Sydney
city_moscow = Moscou
city_cape_town = Le Cap
city_bangkok = Bangkok
city_toronto = Toronto
city_lisbon = Lisbonne
city_dubai = Dubaï
city_singapore = Singapour
city_hong_kong = Hong Kong
city_melbourne = Melbourne
city_berlin = Berlin
city_amsterdam = Amsterdam
city_vancouver = Vancouver
city_buenos_aires = Buenos Aires
city_sao_paulo = São Paulo
city_taipei = Taipei
city_istanbul = Istanbul
city_mexico_city = Mexico
city_dublin = Dublin
city_las_vegas = Las Vegas
city_rio_de_janeiro = Rio de Janeiro
city_cairo = Le Caire

caption_paris = La Ville Lumière
caption_tokyo = La capitale du Japon
caption_new_york = La Grosse Pomme
caption_london = La ville du brouillard
caption_rome = La Ville éternelle
caption_barcelona = La ville de Gaudí
caption_sydney = La cité du port
caption_moscow = La troisième Rome
caption_cape_town = La Cité mère
caption_bangkok = La Cité des anges
caption_toronto = La Ville reine
caption_lisbon = La ville aux sept collines
caption_dubai = La Cité de l’or
caption_singapore = La Cité du Lion
caption_hong_kong = La Perle de l’Orient
caption_melbourne = La ville au bord de la baie
caption_berlin = La ville grise
caption_amsterdam = La Venise du Nord
caption_vancouver = La ville de la pluie
caption_buenos_aires = Le Paris des Amériques
caption_sao_paulo = Sampa
caption_taipei = Marchés de nuit et Taipei 101
caption_istanbul = Là où l’Europe rencontre l’Asie
caption_mexico_city = Ville de design de l’UNESCO
caption_dublin = La Belle Ville
caption_las_vegas = La ville du péché
caption_rio_de_janeiro = La Ville merveilleuse
caption_cairo = Le Paris du Nil
