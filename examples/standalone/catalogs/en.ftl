title = Greeter
name_hint = Your name
greeting = Hello, { $name }!
wave = Wave
waves = { $count ->
    [one] You waved once.
   *[other] You waved { $count } times.
}
