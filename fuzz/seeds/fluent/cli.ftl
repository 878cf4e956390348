count = { $n ->
    [one] One trip
   *[other] { $n } trips
}
depart = Leaves { DATETIME($d, dateStyle: "long") }
    .title = For { $who }
plain = Plain
