title = Salutations
name_hint = Votre nom
greeting = Bonjour, { $name } !
wave = Saluer
waves = { $count ->
    [one] Vous avez salué une fois.
   *[other] Vous avez salué { $count } fois.
}
