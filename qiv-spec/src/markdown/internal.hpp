/*
 * Tests for ASCII punctuation with four ranges that skip digits and letters.
 */
#pragma once

namespace qiv_spec::markdown {

inline bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

}  // namespace qiv_spec::markdown
