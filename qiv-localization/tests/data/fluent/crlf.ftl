crlf = one
    two
crlf-select = { $n ->
   *[other] other
}
lone-cr = ab
