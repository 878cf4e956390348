valid-1 = One
invalid = { $x
valid-2 = Two
bad-id@ = x
 indented-start = x
#no-space comment
valid-3 = Three
unclosed-string = { "abc }
-term-no-value =
message-no-value =
valid-4 = Four
  continuation of four
closing = text } more
valid-5 = Five
    .attr-missing-value =
valid-6 = Six
sel-no-default = { $x ->
    [a] A
}
valid-7 = Seven
lower-fn = { number($x) }
valid-8 = Eight
sel-msg = { valid-1 ->
   *[a] A
}
dup-named = { NUMBER($x, style: "a", style: "b") }
positional-after = { NUMBER(style: "a", $x) }
valid-1 = Duplicate keeps the first
valid-9 = Nine
