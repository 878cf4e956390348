-brand = Qiv
-with-args = { $case ->
    [genitive] Qiv's
   *[nominative] Qiv
}
-uses-outer = term sees { $outer }
base = Base
ref = Ref to { base }
withattr = V
    .title = T
attr-ref = Title is { withattr.title }
missing-message = { nope }
missing-attr = { withattr.nope }
missing-term = { -nope }
missing-var = Hi { $who }
term-args = { -with-args(case: "genitive") }
term-default = { -with-args }
term-outer = { -uses-outer }
unknown-fn = { FOO($x) }
self = { self }
cycle-a = { cycle-b }
cycle-b = { cycle-a }
attr-cycle = V
    .a = { attr-cycle.b }
    .b = { attr-cycle.a }
only-attrs =
    .title = T
no-value-ref = { only-attrs }
nested-placeable = { { "x" } }
twice = { base } and { base }
