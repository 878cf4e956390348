emails = { $count ->
    [one] One email
   *[other] { $count } emails
}
exact = { $count ->
    [0] No items
    [one] One item
   *[other] Many items
}
string-select = { $gender ->
    [female] She
    [male] He
   *[other] They
}
nested = { $a ->
    [x] { $b ->
        [y] xy
       *[other] x-
    }
   *[other] other
}
fraction-visible = { NUMBER($n, minimumFractionDigits: 1) ->
    [one] one
   *[other] other
}
ordinal = { NUMBER($n, type: "ordinal") ->
    [one] {$n}st
    [two] {$n}nd
    [few] {$n}rd
   *[other] {$n}th
}
missing-selector = { $missing ->
    [a] A
   *[b] B
}
-thing = Thing
    .gender = masculine
term-attr-select = { -thing.gender ->
    [masculine] his
   *[other] their
}
default-first = { $x ->
   *[a] A
    [b] B
}
multiline-variant = { $n ->
    [one]
        One
        line two
   *[other] Other
}
inline-after = Before { $n ->
    [one] one
   *[other] many
} after
