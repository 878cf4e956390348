# A comment
## A group comment
### A resource comment

simple = Hello
spaces-around =    Hello   
-brand = Qiv
with-term = Welcome to { -brand }
attrs = Value
    .title = Title text
    .label = Label
only-attrs =
    .title = Only a title
multiline =
    First line
    second line
multi-inline = First line
    second line
indented-more =
    First
      indented by two
    back
blank-lines =
    One

    Two after a blank line
trailing-blank-lines =
    Text


leading-inline-indent = Text
        deeper
    shallower
block-placeable =
    { "literal" } after
attr-after-blank = Value

    .attr = Attribute after a blank line
empty-literal = {""}
brackets = a [b] *c .d
dot-inline = .dot and *star and [bracket]
placeable-across-lines = {
    $x
  }
select-with-blank-lines = { $x ->

    [a] A

   *[b] B

}
spaces-after-equals =     
    Block after trailing spaces
zero-literal = { 0.0 } { -0 }
-term-with-attr = T
    .case-name = attr with a dash
