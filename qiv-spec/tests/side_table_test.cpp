/*
 * Tests keyed tables that belong to the thread that built them and can be cleared of one key
 * together. An entry is read or changed inside a callback given to with, which borrows the table
 * for that time. A sweep during the borrow is put off until it ends, whereas touching the table
 * again raises a Panic.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "qiv_process/panic.hpp"
#include "qiv_spec/side_table.hpp"

using namespace qiv_spec;

namespace {

TEST(SideTable, MapOperations) {
  auto table = SideTable<std::string>::build();
  EXPECT_EQ(table.insert(1, "a"), std::nullopt);
  EXPECT_EQ(table.insert(1, "b"), "a");
  EXPECT_EQ(table.get(1), "b");
  EXPECT_TRUE(table.contains(1));
  // The callback edits the stored value in place and its result is handed back; a missing key
  // gives an empty result instead.
  EXPECT_EQ(table.with(1, [](std::string& s) { s += "!"; return s.size(); }), 2u);
  EXPECT_TRUE(table.with(1, [](std::string&) {}));
  EXPECT_FALSE(table.with(2, [](std::string&) {}));
  EXPECT_EQ(table.take(1), "b!");
  EXPECT_FALSE(table.contains(1));
  EXPECT_FALSE(table.remove(1));
}

TEST(SideTable, SweepReachesEveryTableOfTheThread) {
  auto a = SideTable<int>::build();
  // Declared before the table whose teardown refers to it, so it is destroyed after that table.
  std::vector<std::pair<sidetable::Key, int>> torn;
  auto b = SideTable<int>::with_teardown([&](sidetable::Key k, int&& v) { torn.emplace_back(k, v); });
  a.insert(7, 1);
  b.insert(7, 2);
  b.insert(8, 3);
  sidetable::sweep(7);
  sidetable::sweep(99);  // held by nobody
  EXPECT_FALSE(a.contains(7));
  EXPECT_FALSE(b.contains(7));
  EXPECT_TRUE(b.contains(8));
  EXPECT_EQ(torn, (std::vector<std::pair<sidetable::Key, int>>{{7, 2}}));
  // Teardown runs on an explicit remove as well as on a sweep.
  EXPECT_TRUE(b.remove(8));
  EXPECT_EQ(torn.back(), (std::pair<sidetable::Key, int>{8, 3}));
  {
    auto gone = SideTable<int>::build();
    gone.insert(5, 5);
  }
  sidetable::sweep(5);  // a dropped table is simply skipped
}

TEST(SideTable, SweepDuringABorrowWaitsForIt) {
  auto table = SideTable<int>::build();
  table.insert(1, 10);
  table.with(1, [&](int& v) {
    sidetable::sweep(1);
    v = 11;  // still ours until the borrow ends
  });
  EXPECT_FALSE(table.contains(1));
}

TEST(SideTable, MisuseIsReported) {
  auto table = SideTable<int>::build();
  table.insert(1, 1);
  try {
    // The inner call finds the table borrowed, and its Panic passes out through with.
    table.with(1, [&](int&) { table.contains(1); });
    FAIL() << "re-entry went through";
  } catch (const qiv_process::Panic& p) {
    EXPECT_EQ(p.message(), "qiv-spec: side table already in use");
  }
  EXPECT_TRUE(table.contains(1));  // the borrow was released by the unwinding
  std::string message;
  // The Panic must be caught inside the thread, because an exception leaving a thread function
  // ends the process. Joining first makes the message ready to read.
  std::thread([&] {
    try {
      table.contains(1);
    } catch (const qiv_process::Panic& p) {
      message = p.message();
    }
  }).join();
  EXPECT_EQ(message, "qiv-spec: side table used off the thread that built it");
}

}  // namespace
