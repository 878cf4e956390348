// The row diff: the cases in tests/data/lists/diff_rows.json, the splice ceiling, and seeded
// random lists checked against a literal implementation of the algorithm.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "qiv_core/list/diff_rows.hpp"
#include "qiv_core/list/key_token.hpp"

namespace qiv_core::list {
namespace {

using Tokens = std::vector<std::uint64_t>;

// Each character becomes one token by its numeric value, so "ab" gives 97 and 98.
Tokens tokens_of(const std::string& letters) { return Tokens(letters.begin(), letters.end()); }

// The algorithm as written, step by step, with plain vectors.
RowDiff reference(const Tokens& old_t, const Tokens& new_t) {
  RowDiff reload{true, {}};
  // Equality is tested before emptiness, so two empty lists give an empty diff and not a reload.
  if (old_t == new_t) return {};
  if (old_t.empty() || new_t.empty()) return reload;
  // Maps each new token to its position. A token that occurs twice has no single position, so the
  // result is a reload.
  std::map<std::uint64_t, std::size_t> index;
  for (std::size_t i = 0; i < new_t.size(); ++i)
    if (!index.emplace(new_t[i], i).second) return reload;
  RowDiff out;
  std::set<std::uint64_t> seen;
  std::vector<std::size_t> survivors;
  // Walking the old list from the back yields deletions in descending order, and each index stays
  // valid after the ones before it: with abcd to ac, d goes at 3 and then b at 1. The condition
  // tests before it decrements, which lets the unsigned index stop at zero.
  for (std::size_t i = old_t.size(); i-- > 0;) {
    if (!seen.insert(old_t[i]).second) return reload;
    auto it = index.find(old_t[i]);
    if (it == index.end())
      out.ops.push_back(RowDelta::remove(i));
    else
      survivors.push_back(it->second);
  }
  // The survivors were collected from the back; reversed, they stand in old order and hold new
  // positions. For abcd to dabc they are 1, 2, 3, 0.
  std::reverse(survivors.begin(), survivors.end());
  if (survivors.empty()) return reload;
  // Finds a longest increasing run of survivors, the rows that can stay where they are. tails[k]
  // is the index of the smallest value ending a run of k + 1, and pred links each survivor to the
  // one before it in its run. For 1, 2, 3, 0 the tails become 0, 1, 2; the last value then
  // replaces the first tail, and the run of three is kept.
  std::vector<std::size_t> tails;
  std::vector<long> pred(survivors.size(), -1);
  for (std::size_t i = 0; i < survivors.size(); ++i) {
    std::size_t k = 0;
    while (k < tails.size() && survivors[tails[k]] < survivors[i]) ++k;
    if (k > 0) pred[i] = static_cast<long>(tails[k - 1]);
    if (k == tails.size()) tails.push_back(i); else tails[k] = i;
  }
  std::set<std::size_t> lis;
  // Follows the links back from the end of the longest run. The counter is signed because -1 marks
  // the start of a run.
  for (long i = static_cast<long>(tails.back()); i >= 0; i = pred[static_cast<std::size_t>(i)])
    lis.insert(survivors[static_cast<std::size_t>(i)]);
  std::set<std::size_t> surviving(survivors.begin(), survivors.end());
  // Deletions, insertions and survivors outside the run are added up before the work starts. This
  // is an upper bound, as a move that ends where it began emits no operation.
  if (out.ops.size() + (new_t.size() - survivors.size()) + (survivors.size() - lis.size()) > kMaxSpliceOps)
    return reload;
  std::vector<std::size_t> work = survivors;
  // The index where new position p belongs, which is just before p + 1 or at the end for the last
  // row. It relies on p + 1 being in the working list already, which the descending loop below
  // ensures.
  auto at = [&](std::size_t p) {
    if (p + 1 == new_t.size()) return work.size();
    return static_cast<std::size_t>(std::find(work.begin(), work.end(), p + 1) - work.begin());
  };
  // Places rows from the last to the first and mirrors each step in the working list, so every
  // emitted index fits the list as it stands then. For 1, 2, 3, 0 the first three stay, and
  // position 0 is taken from index 3 and put at 0: one move from 3 to 0.
  for (std::size_t p = new_t.size(); p-- > 0;) {
    if (lis.contains(p)) continue;
    if (surviving.contains(p)) {
      auto j = static_cast<std::size_t>(std::find(work.begin(), work.end(), p) - work.begin());
      work.erase(work.begin() + static_cast<long>(j));
      // Looked up after the erase, so a move's target counts positions without the moved row.
      std::size_t k = at(p);
      work.insert(work.begin() + static_cast<long>(k), p);
      if (j != k) out.ops.push_back(RowDelta::move(j, k));
    } else {
      std::size_t j = at(p);
      work.insert(work.begin() + static_cast<long>(j), p);
      out.ops.push_back(RowDelta::insert(j, new_t[p]));
    }
  }
  return out;
}

// Turns a diff into text, so that a failed comparison shows the operations. An insertion of token
// 98 at 1 reads "i1:98", a move from 3 to 0 reads "m3>0".
std::string describe(const RowDiff& d) {
  if (d.reload) return "reload";
  std::string s;
  for (const auto& op : d.ops) {
    switch (op.kind) {
      case RowDelta::Kind::Insert: s += "i" + std::to_string(op.at) + ":" + std::to_string(op.token) + " "; break;
      case RowDelta::Kind::Delete: s += "d" + std::to_string(op.at) + " "; break;
      case RowDelta::Kind::Move: s += "m" + std::to_string(op.at) + ">" + std::to_string(op.to) + " "; break;
    }
  }
  return s;
}

TEST(DiffRows, CasesFromData) {
  std::ifstream in(QIV_TEST_DATA_DIR "/lists/diff_rows.json");
  const auto doc = nlohmann::json::parse(in);
  for (const auto& c : doc.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    Tokens old_t = tokens_of(c.at("old")), new_t = tokens_of(c.at("new"));
    RowDiff expected;
    // A string in place of the list of operations stands for a reload.
    if (c.at("ops").is_string()) {
      expected.reload = true;
    } else {
      for (const auto& op : c.at("ops")) {
        std::string kind = op.at(0);
        std::size_t a = op.at(1);
        if (kind == "insert") expected.ops.push_back(RowDelta::insert(a, static_cast<unsigned char>(op.at(2).get<std::string>()[0])));
        if (kind == "delete") expected.ops.push_back(RowDelta::remove(a));
        if (kind == "move") expected.ops.push_back(RowDelta::move(a, op.at(2)));
      }
    }
    EXPECT_EQ(describe(diff_rows(old_t, new_t)), describe(expected));
    // The reference is held to the same data, so the random test below does not compare two
    // results that share an error.
    EXPECT_EQ(describe(reference(old_t, new_t)), describe(expected));
  }
}

TEST(DiffRows, AppendsUpToTheCeilingSplice) {
  Tokens old_t{1, 2, 3};
  Tokens at_ceiling = old_t, past = old_t;
  // Tokens from 100 upwards cannot collide with the old 1, 2 and 3, nor with the 99 added later; a
  // repeat would cause a reload for another reason than the ceiling.
  for (std::uint64_t i = 0; i < kMaxSpliceOps; ++i) at_ceiling.push_back(100 + i);
  past = at_ceiling;
  past.push_back(99);
  RowDiff d = diff_rows(old_t, at_ceiling);
  ASSERT_FALSE(d.reload);
  EXPECT_EQ(d.ops.size(), kMaxSpliceOps);
  // Insertions are emitted from the last row to the first, so each goes directly behind the three
  // old rows and pushes the earlier ones back.
  EXPECT_TRUE(std::all_of(d.ops.begin(), d.ops.end(), [](const RowDelta& op) { return op.at == 3; }));
  EXPECT_TRUE(diff_rows(old_t, past).reload);
}

// Token 0 is a token like any other (the flat index marks empty slots without it).
TEST(DiffRows, TokenZeroRepeatsLikeAnyOther) {
  EXPECT_TRUE(diff_rows(Tokens{0, 0, 7}, Tokens{0, 0, 8}).reload) << "a repeat among the shared rows";
  EXPECT_TRUE(diff_rows(Tokens{0, 5}, Tokens{5, 0, 0}).reload) << "a repeat among the new rows";
  // The same tokens without a repeat must splice, which shows that zero itself is no reason to
  // reload.
  EXPECT_FALSE(diff_rows(Tokens{0, 5, 7}, Tokens{5, 0, 7}).reload);
  // The result holds the rows whose token has occurred before: row 2 repeats row 0, row 3 repeats
  // row 1, and row 4 repeats row 0 again.
  EXPECT_EQ(repeated_rows(Tokens{0, 3, 0, 3, 0}), (std::vector<std::size_t>{2, 3, 4}));
}

// Random edits of random lists: the result equals the literal algorithm's (with and without
// the caller's word that the old list is unique), applies to the old list to give the new
// one, and puts its deletions first in descending order.
TEST(DiffRows, SeededRandomListsMatchTheAlgorithmAsWritten) {
  std::mt19937_64 rng(20240611);
  for (int round = 0; round < 600; ++round) {
    // The first 500 rounds use up to 40 rows, the last 100 up to 900, so that larger lists are
    // covered too.
    const std::size_t n = 1 + rng() % (round < 500 ? 40 : 900);
    Tokens old_t(n);
    for (std::size_t i = 0; i < n; ++i) old_t[i] = 1000 + i;
    Tokens new_t = old_t;
    const int edits = static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 4) {
        case 0: if (!new_t.empty()) new_t.erase(new_t.begin() + static_cast<long>(rng() % new_t.size())); break;
        // Inserted tokens lie from 5000 to 5049, apart from the old ones, which end below 1900.
        // With 50 values two insertions can coincide, and such a round expects a reload.
        case 1: new_t.insert(new_t.begin() + static_cast<long>(rng() % (new_t.size() + 1)), 5000 + rng() % 50); break;
        case 2: if (new_t.size() > 1) std::swap(new_t[rng() % new_t.size()], new_t[rng() % new_t.size()]); break;
        case 3: if (new_t.size() > 2) std::shuffle(new_t.begin() + static_cast<long>(rng() % new_t.size()), new_t.end(), rng); break;
      }
    }
    SCOPED_TRACE(round);
    RowDiff want = reference(old_t, new_t);
    RowDiff got = diff_rows(old_t, new_t);
    ASSERT_EQ(describe(got), describe(want));
    ASSERT_EQ(describe(diff_rows(old_t, new_t, true)), describe(want));
    // A reload carries no operations to apply, so the remaining checks are for splices.
    if (got.reload) continue;
    Tokens applied = old_t;
    ASSERT_TRUE(apply_deltas(applied, got.ops));
    EXPECT_EQ(applied, new_t);
    std::size_t deletes = 0;
    while (deletes < got.ops.size() && got.ops[deletes].kind == RowDelta::Kind::Delete) ++deletes;
    for (std::size_t i = deletes; i < got.ops.size(); ++i) EXPECT_NE(got.ops[i].kind, RowDelta::Kind::Delete);
    // Strictly descending, which also rules out deleting one index twice.
    for (std::size_t i = 1; i < deletes; ++i) EXPECT_GT(got.ops[i - 1].at, got.ops[i].at);
  }
}

TEST(KeyToken, StandardEncodingDigests) {
  // The digests are fixed values, so a change to the encoding shows up here even if it is
  // consistent within itself.
  EXPECT_EQ(key_token(std::string("paris")), 0x135A3DB1FA4BD5B6ULL);
  EXPECT_EQ(key_token(std::size_t{7}), 0x6634B0BDA4FE8A7BULL);
  EXPECT_EQ(section_token(1, 0), 0xD1B54A32F192ED03ULL);
  EXPECT_EQ(section_token(1, 1), 0xFE5C05B042540234ULL);
  // A tuple is its members in order.
  KeyEncoder e;
  e.add(std::string("paris"));
  e.add(std::size_t{7});
  EXPECT_EQ(key_token(std::make_tuple(std::string("paris"), std::size_t{7})), e.digest());
}

}  // namespace
}  // namespace qiv_core::list
