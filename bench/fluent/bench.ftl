# The 400-message resource both benchmarks parse (written once by hand-run generator; plain
# messages, placeables, selects, attributes and terms in the proportions of a real catalog).

-brand = Qiv Travel
-brand-short = Qiv

plain-0 = A plain message number 0 with a few words of text
greeting-1 = Hello { $name }, welcome back to { -brand }!
items-2 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-3 = Save
    .title = Save the trip 3
    .accesskey = S
## Section comment
# Comment for multiline-4
multiline-4 =
    This message spans
    several lines of text
    and ends here.
count-5 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-6 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-7 = Quote {"\""} and {"\u00E9"} and { -brand-short } 7
plain-8 = A plain message number 8 with a few words of text
greeting-9 = Hello { $name }, welcome back to { -brand }!
items-10 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-11 = Save
    .title = Save the trip 11
    .accesskey = S
## Section comment
# Comment for multiline-12
multiline-12 =
    This message spans
    several lines of text
    and ends here.
count-13 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-14 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-15 = Quote {"\""} and {"\u00E9"} and { -brand-short } 15
plain-16 = A plain message number 16 with a few words of text
greeting-17 = Hello { $name }, welcome back to { -brand }!
items-18 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-19 = Save
    .title = Save the trip 19
    .accesskey = S
## Section comment
# Comment for multiline-20
multiline-20 =
    This message spans
    several lines of text
    and ends here.
count-21 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-22 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-23 = Quote {"\""} and {"\u00E9"} and { -brand-short } 23
plain-24 = A plain message number 24 with a few words of text
greeting-25 = Hello { $name }, welcome back to { -brand }!
items-26 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-27 = Save
    .title = Save the trip 27
    .accesskey = S
## Section comment
# Comment for multiline-28
multiline-28 =
    This message spans
    several lines of text
    and ends here.
count-29 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-30 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-31 = Quote {"\""} and {"\u00E9"} and { -brand-short } 31
plain-32 = A plain message number 32 with a few words of text
greeting-33 = Hello { $name }, welcome back to { -brand }!
items-34 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-35 = Save
    .title = Save the trip 35
    .accesskey = S
## Section comment
# Comment for multiline-36
multiline-36 =
    This message spans
    several lines of text
    and ends here.
count-37 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-38 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-39 = Quote {"\""} and {"\u00E9"} and { -brand-short } 39
plain-40 = A plain message number 40 with a few words of text
greeting-41 = Hello { $name }, welcome back to { -brand }!
items-42 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-43 = Save
    .title = Save the trip 43
    .accesskey = S
## Section comment
# Comment for multiline-44
multiline-44 =
    This message spans
    several lines of text
    and ends here.
count-45 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-46 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-47 = Quote {"\""} and {"\u00E9"} and { -brand-short } 47
plain-48 = A plain message number 48 with a few words of text
greeting-49 = Hello { $name }, welcome back to { -brand }!
items-50 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-51 = Save
    .title = Save the trip 51
    .accesskey = S
## Section comment
# Comment for multiline-52
multiline-52 =
    This message spans
    several lines of text
    and ends here.
count-53 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-54 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-55 = Quote {"\""} and {"\u00E9"} and { -brand-short } 55
plain-56 = A plain message number 56 with a few words of text
greeting-57 = Hello { $name }, welcome back to { -brand }!
items-58 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-59 = Save
    .title = Save the trip 59
    .accesskey = S
## Section comment
# Comment for multiline-60
multiline-60 =
    This message spans
    several lines of text
    and ends here.
count-61 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-62 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-63 = Quote {"\""} and {"\u00E9"} and { -brand-short } 63
plain-64 = A plain message number 64 with a few words of text
greeting-65 = Hello { $name }, welcome back to { -brand }!
items-66 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-67 = Save
    .title = Save the trip 67
    .accesskey = S
## Section comment
# Comment for multiline-68
multiline-68 =
    This message spans
    several lines of text
    and ends here.
count-69 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-70 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-71 = Quote {"\""} and {"\u00E9"} and { -brand-short } 71
plain-72 = A plain message number 72 with a few words of text
greeting-73 = Hello { $name }, welcome back to { -brand }!
items-74 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-75 = Save
    .title = Save the trip 75
    .accesskey = S
## Section comment
# Comment for multiline-76
multiline-76 =
    This message spans
    several lines of text
    and ends here.
count-77 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-78 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-79 = Quote {"\""} and {"\u00E9"} and { -brand-short } 79
plain-80 = A plain message number 80 with a few words of text
greeting-81 = Hello { $name }, welcome back to { -brand }!
items-82 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-83 = Save
    .title = Save the trip 83
    .accesskey = S
## Section comment
# Comment for multiline-84
multiline-84 =
    This message spans
    several lines of text
    and ends here.
count-85 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-86 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-87 = Quote {"\""} and {"\u00E9"} and { -brand-short } 87
plain-88 = A plain message number 88 with a few words of text
greeting-89 = Hello { $name }, welcome back to { -brand }!
items-90 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-91 = Save
    .title = Save the trip 91
    .accesskey = S
## Section comment
# Comment for multiline-92
multiline-92 =
    This message spans
    several lines of text
    and ends here.
count-93 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-94 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-95 = Quote {"\""} and {"\u00E9"} and { -brand-short } 95
plain-96 = A plain message number 96 with a few words of text
greeting-97 = Hello { $name }, welcome back to { -brand }!
items-98 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-99 = Save
    .title = Save the trip 99
    .accesskey = S
## Section comment
# Comment for multiline-100
multiline-100 =
    This message spans
    several lines of text
    and ends here.
count-101 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-102 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-103 = Quote {"\""} and {"\u00E9"} and { -brand-short } 103
plain-104 = A plain message number 104 with a few words of text
greeting-105 = Hello { $name }, welcome back to { -brand }!
items-106 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-107 = Save
    .title = Save the trip 107
    .accesskey = S
## Section comment
# Comment for multiline-108
multiline-108 =
    This message spans
    several lines of text
    and ends here.
count-109 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-110 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-111 = Quote {"\""} and {"\u00E9"} and { -brand-short } 111
plain-112 = A plain message number 112 with a few words of text
greeting-113 = Hello { $name }, welcome back to { -brand }!
items-114 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-115 = Save
    .title = Save the trip 115
    .accesskey = S
## Section comment
# Comment for multiline-116
multiline-116 =
    This message spans
    several lines of text
    and ends here.
count-117 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-118 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-119 = Quote {"\""} and {"\u00E9"} and { -brand-short } 119
plain-120 = A plain message number 120 with a few words of text
greeting-121 = Hello { $name }, welcome back to { -brand }!
items-122 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-123 = Save
    .title = Save the trip 123
    .accesskey = S
## Section comment
# Comment for multiline-124
multiline-124 =
    This message spans
    several lines of text
    and ends here.
count-125 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-126 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-127 = Quote {"\""} and {"\u00E9"} and { -brand-short } 127
plain-128 = A plain message number 128 with a few words of text
greeting-129 = Hello { $name }, welcome back to { -brand }!
items-130 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-131 = Save
    .title = Save the trip 131
    .accesskey = S
## Section comment
# Comment for multiline-132
multiline-132 =
    This message spans
    several lines of text
    and ends here.
count-133 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-134 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-135 = Quote {"\""} and {"\u00E9"} and { -brand-short } 135
plain-136 = A plain message number 136 with a few words of text
greeting-137 = Hello { $name }, welcome back to { -brand }!
items-138 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-139 = Save
    .title = Save the trip 139
    .accesskey = S
## Section comment
# Comment for multiline-140
multiline-140 =
    This message spans
    several lines of text
    and ends here.
count-141 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-142 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-143 = Quote {"\""} and {"\u00E9"} and { -brand-short } 143
plain-144 = A plain message number 144 with a few words of text
greeting-145 = Hello { $name }, welcome back to { -brand }!
items-146 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-147 = Save
    .title = Save the trip 147
    .accesskey = S
## Section comment
# Comment for multiline-148
multiline-148 =
    This message spans
    several lines of text
    and ends here.
count-149 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-150 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-151 = Quote {"\""} and {"\u00E9"} and { -brand-short } 151
plain-152 = A plain message number 152 with a few words of text
greeting-153 = Hello { $name }, welcome back to { -brand }!
items-154 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-155 = Save
    .title = Save the trip 155
    .accesskey = S
## Section comment
# Comment for multiline-156
multiline-156 =
    This message spans
    several lines of text
    and ends here.
count-157 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-158 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-159 = Quote {"\""} and {"\u00E9"} and { -brand-short } 159
plain-160 = A plain message number 160 with a few words of text
greeting-161 = Hello { $name }, welcome back to { -brand }!
items-162 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-163 = Save
    .title = Save the trip 163
    .accesskey = S
## Section comment
# Comment for multiline-164
multiline-164 =
    This message spans
    several lines of text
    and ends here.
count-165 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-166 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-167 = Quote {"\""} and {"\u00E9"} and { -brand-short } 167
plain-168 = A plain message number 168 with a few words of text
greeting-169 = Hello { $name }, welcome back to { -brand }!
items-170 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-171 = Save
    .title = Save the trip 171
    .accesskey = S
## Section comment
# Comment for multiline-172
multiline-172 =
    This message spans
    several lines of text
    and ends here.
count-173 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-174 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-175 = Quote {"\""} and {"\u00E9"} and { -brand-short } 175
plain-176 = A plain message number 176 with a few words of text
greeting-177 = Hello { $name }, welcome back to { -brand }!
items-178 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-179 = Save
    .title = Save the trip 179
    .accesskey = S
## Section comment
# Comment for multiline-180
multiline-180 =
    This message spans
    several lines of text
    and ends here.
count-181 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-182 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-183 = Quote {"\""} and {"\u00E9"} and { -brand-short } 183
plain-184 = A plain message number 184 with a few words of text
greeting-185 = Hello { $name }, welcome back to { -brand }!
items-186 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-187 = Save
    .title = Save the trip 187
    .accesskey = S
## Section comment
# Comment for multiline-188
multiline-188 =
    This message spans
    several lines of text
    and ends here.
count-189 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-190 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-191 = Quote {"\""} and {"\u00E9"} and { -brand-short } 191
plain-192 = A plain message number 192 with a few words of text
greeting-193 = Hello { $name }, welcome back to { -brand }!
items-194 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-195 = Save
    .title = Save the trip 195
    .accesskey = S
## Section comment
# Comment for multiline-196
multiline-196 =
    This message spans
    several lines of text
    and ends here.
count-197 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-198 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-199 = Quote {"\""} and {"\u00E9"} and { -brand-short } 199
plain-200 = A plain message number 200 with a few words of text
greeting-201 = Hello { $name }, welcome back to { -brand }!
items-202 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-203 = Save
    .title = Save the trip 203
    .accesskey = S
## Section comment
# Comment for multiline-204
multiline-204 =
    This message spans
    several lines of text
    and ends here.
count-205 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-206 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-207 = Quote {"\""} and {"\u00E9"} and { -brand-short } 207
plain-208 = A plain message number 208 with a few words of text
greeting-209 = Hello { $name }, welcome back to { -brand }!
items-210 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-211 = Save
    .title = Save the trip 211
    .accesskey = S
## Section comment
# Comment for multiline-212
multiline-212 =
    This message spans
    several lines of text
    and ends here.
count-213 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-214 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-215 = Quote {"\""} and {"\u00E9"} and { -brand-short } 215
plain-216 = A plain message number 216 with a few words of text
greeting-217 = Hello { $name }, welcome back to { -brand }!
items-218 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-219 = Save
    .title = Save the trip 219
    .accesskey = S
## Section comment
# Comment for multiline-220
multiline-220 =
    This message spans
    several lines of text
    and ends here.
count-221 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-222 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-223 = Quote {"\""} and {"\u00E9"} and { -brand-short } 223
plain-224 = A plain message number 224 with a few words of text
greeting-225 = Hello { $name }, welcome back to { -brand }!
items-226 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-227 = Save
    .title = Save the trip 227
    .accesskey = S
## Section comment
# Comment for multiline-228
multiline-228 =
    This message spans
    several lines of text
    and ends here.
count-229 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-230 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-231 = Quote {"\""} and {"\u00E9"} and { -brand-short } 231
plain-232 = A plain message number 232 with a few words of text
greeting-233 = Hello { $name }, welcome back to { -brand }!
items-234 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-235 = Save
    .title = Save the trip 235
    .accesskey = S
## Section comment
# Comment for multiline-236
multiline-236 =
    This message spans
    several lines of text
    and ends here.
count-237 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-238 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-239 = Quote {"\""} and {"\u00E9"} and { -brand-short } 239
plain-240 = A plain message number 240 with a few words of text
greeting-241 = Hello { $name }, welcome back to { -brand }!
items-242 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-243 = Save
    .title = Save the trip 243
    .accesskey = S
## Section comment
# Comment for multiline-244
multiline-244 =
    This message spans
    several lines of text
    and ends here.
count-245 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-246 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-247 = Quote {"\""} and {"\u00E9"} and { -brand-short } 247
plain-248 = A plain message number 248 with a few words of text
greeting-249 = Hello { $name }, welcome back to { -brand }!
items-250 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-251 = Save
    .title = Save the trip 251
    .accesskey = S
## Section comment
# Comment for multiline-252
multiline-252 =
    This message spans
    several lines of text
    and ends here.
count-253 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-254 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-255 = Quote {"\""} and {"\u00E9"} and { -brand-short } 255
plain-256 = A plain message number 256 with a few words of text
greeting-257 = Hello { $name }, welcome back to { -brand }!
items-258 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-259 = Save
    .title = Save the trip 259
    .accesskey = S
## Section comment
# Comment for multiline-260
multiline-260 =
    This message spans
    several lines of text
    and ends here.
count-261 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-262 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-263 = Quote {"\""} and {"\u00E9"} and { -brand-short } 263
plain-264 = A plain message number 264 with a few words of text
greeting-265 = Hello { $name }, welcome back to { -brand }!
items-266 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-267 = Save
    .title = Save the trip 267
    .accesskey = S
## Section comment
# Comment for multiline-268
multiline-268 =
    This message spans
    several lines of text
    and ends here.
count-269 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-270 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-271 = Quote {"\""} and {"\u00E9"} and { -brand-short } 271
plain-272 = A plain message number 272 with a few words of text
greeting-273 = Hello { $name }, welcome back to { -brand }!
items-274 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-275 = Save
    .title = Save the trip 275
    .accesskey = S
## Section comment
# Comment for multiline-276
multiline-276 =
    This message spans
    several lines of text
    and ends here.
count-277 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-278 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-279 = Quote {"\""} and {"\u00E9"} and { -brand-short } 279
plain-280 = A plain message number 280 with a few words of text
greeting-281 = Hello { $name }, welcome back to { -brand }!
items-282 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-283 = Save
    .title = Save the trip 283
    .accesskey = S
## Section comment
# Comment for multiline-284
multiline-284 =
    This message spans
    several lines of text
    and ends here.
count-285 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-286 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-287 = Quote {"\""} and {"\u00E9"} and { -brand-short } 287
plain-288 = A plain message number 288 with a few words of text
greeting-289 = Hello { $name }, welcome back to { -brand }!
items-290 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-291 = Save
    .title = Save the trip 291
    .accesskey = S
## Section comment
# Comment for multiline-292
multiline-292 =
    This message spans
    several lines of text
    and ends here.
count-293 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-294 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-295 = Quote {"\""} and {"\u00E9"} and { -brand-short } 295
plain-296 = A plain message number 296 with a few words of text
greeting-297 = Hello { $name }, welcome back to { -brand }!
items-298 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-299 = Save
    .title = Save the trip 299
    .accesskey = S
## Section comment
# Comment for multiline-300
multiline-300 =
    This message spans
    several lines of text
    and ends here.
count-301 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-302 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-303 = Quote {"\""} and {"\u00E9"} and { -brand-short } 303
plain-304 = A plain message number 304 with a few words of text
greeting-305 = Hello { $name }, welcome back to { -brand }!
items-306 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-307 = Save
    .title = Save the trip 307
    .accesskey = S
## Section comment
# Comment for multiline-308
multiline-308 =
    This message spans
    several lines of text
    and ends here.
count-309 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-310 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-311 = Quote {"\""} and {"\u00E9"} and { -brand-short } 311
plain-312 = A plain message number 312 with a few words of text
greeting-313 = Hello { $name }, welcome back to { -brand }!
items-314 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-315 = Save
    .title = Save the trip 315
    .accesskey = S
## Section comment
# Comment for multiline-316
multiline-316 =
    This message spans
    several lines of text
    and ends here.
count-317 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-318 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-319 = Quote {"\""} and {"\u00E9"} and { -brand-short } 319
plain-320 = A plain message number 320 with a few words of text
greeting-321 = Hello { $name }, welcome back to { -brand }!
items-322 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-323 = Save
    .title = Save the trip 323
    .accesskey = S
## Section comment
# Comment for multiline-324
multiline-324 =
    This message spans
    several lines of text
    and ends here.
count-325 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-326 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-327 = Quote {"\""} and {"\u00E9"} and { -brand-short } 327
plain-328 = A plain message number 328 with a few words of text
greeting-329 = Hello { $name }, welcome back to { -brand }!
items-330 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-331 = Save
    .title = Save the trip 331
    .accesskey = S
## Section comment
# Comment for multiline-332
multiline-332 =
    This message spans
    several lines of text
    and ends here.
count-333 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-334 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-335 = Quote {"\""} and {"\u00E9"} and { -brand-short } 335
plain-336 = A plain message number 336 with a few words of text
greeting-337 = Hello { $name }, welcome back to { -brand }!
items-338 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-339 = Save
    .title = Save the trip 339
    .accesskey = S
## Section comment
# Comment for multiline-340
multiline-340 =
    This message spans
    several lines of text
    and ends here.
count-341 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-342 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-343 = Quote {"\""} and {"\u00E9"} and { -brand-short } 343
plain-344 = A plain message number 344 with a few words of text
greeting-345 = Hello { $name }, welcome back to { -brand }!
items-346 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-347 = Save
    .title = Save the trip 347
    .accesskey = S
## Section comment
# Comment for multiline-348
multiline-348 =
    This message spans
    several lines of text
    and ends here.
count-349 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-350 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-351 = Quote {"\""} and {"\u00E9"} and { -brand-short } 351
plain-352 = A plain message number 352 with a few words of text
greeting-353 = Hello { $name }, welcome back to { -brand }!
items-354 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-355 = Save
    .title = Save the trip 355
    .accesskey = S
## Section comment
# Comment for multiline-356
multiline-356 =
    This message spans
    several lines of text
    and ends here.
count-357 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-358 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-359 = Quote {"\""} and {"\u00E9"} and { -brand-short } 359
plain-360 = A plain message number 360 with a few words of text
greeting-361 = Hello { $name }, welcome back to { -brand }!
items-362 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-363 = Save
    .title = Save the trip 363
    .accesskey = S
## Section comment
# Comment for multiline-364
multiline-364 =
    This message spans
    several lines of text
    and ends here.
count-365 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-366 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-367 = Quote {"\""} and {"\u00E9"} and { -brand-short } 367
plain-368 = A plain message number 368 with a few words of text
greeting-369 = Hello { $name }, welcome back to { -brand }!
items-370 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-371 = Save
    .title = Save the trip 371
    .accesskey = S
## Section comment
# Comment for multiline-372
multiline-372 =
    This message spans
    several lines of text
    and ends here.
count-373 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-374 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-375 = Quote {"\""} and {"\u00E9"} and { -brand-short } 375
plain-376 = A plain message number 376 with a few words of text
greeting-377 = Hello { $name }, welcome back to { -brand }!
items-378 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-379 = Save
    .title = Save the trip 379
    .accesskey = S
## Section comment
# Comment for multiline-380
multiline-380 =
    This message spans
    several lines of text
    and ends here.
count-381 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-382 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-383 = Quote {"\""} and {"\u00E9"} and { -brand-short } 383
plain-384 = A plain message number 384 with a few words of text
greeting-385 = Hello { $name }, welcome back to { -brand }!
items-386 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-387 = Save
    .title = Save the trip 387
    .accesskey = S
## Section comment
# Comment for multiline-388
multiline-388 =
    This message spans
    several lines of text
    and ends here.
count-389 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-390 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-391 = Quote {"\""} and {"\u00E9"} and { -brand-short } 391
plain-392 = A plain message number 392 with a few words of text
greeting-393 = Hello { $name }, welcome back to { -brand }!
items-394 = { $count ->
    [one] One item in your list
   *[other] { $count } items in your list
}
button-395 = Save
    .title = Save the trip 395
    .accesskey = S
## Section comment
# Comment for multiline-396
multiline-396 =
    This message spans
    several lines of text
    and ends here.
count-397 = You have { NUMBER($count, maximumFractionDigits: 0) } points
stay-398 = { $nights ->
    [0] No nights
    [one] { $nights } night
   *[other] { $nights } nights
  } in { $city }
escapes-399 = Quote {"\""} and {"\u00E9"} and { -brand-short } 399

bench-format = Hello { $name }, you have { NUMBER($count, maximumFractionDigits: 0) } new messages in { $folder }.
bench-plural = { $count ->
    [one] You have one new email.
   *[other] You have { $count } new emails.
}
