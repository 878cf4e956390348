#include "qiv_process/routes.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace routes = qiv_process::routes;

// The mailbox and its notifier are process-wide, so one test walks through them in order.
TEST(Routes, MailboxAndNotifier) {
  routes::take();
  EXPECT_EQ(routes::requested(), std::nullopt);

  std::vector<std::optional<std::string>> seen;  // what the notifier finds when it runs
  std::thread::id notified_on;
  ASSERT_TRUE(routes::set_notifier([&] {
    seen.push_back(routes::requested());  // would deadlock if called under the lock
    notified_on = std::this_thread::get_id();
  }));
  EXPECT_FALSE(routes::set_notifier([] { FAIL() << "a second notifier must not be installed"; }));

  routes::request("city/paris");
  routes::request("city/tokyo");  // replaces the pending one
  EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"city/paris", "city/tokyo"}));
  EXPECT_EQ(routes::requested(), "city/tokyo");
  EXPECT_EQ(routes::requested(), "city/tokyo");  // still pending

  routes::request("");  // ignored: nothing replaced, nobody notified
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(routes::take(), "city/tokyo");
  EXPECT_EQ(routes::take(), std::nullopt);

  std::thread other([] { routes::request("trip"); });
  const auto other_id = other.get_id();
  other.join();
  EXPECT_EQ(notified_on, other_id);
  EXPECT_EQ(routes::take(), "trip");
}
