/*
 * Drives the command line tool in process, passing arguments and collecting its status, output and
 * error text. The tests cover its three commands: check, format and keys. Status 0 means success,
 * 1 a failure in the files or messages, and 2 a malformed command line.
 */
#include "fluent_cli.hpp"

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// String streams stand in for the standard streams, so output can be compared exactly and calls
// don't affect one another.
Result run(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = qiv_localization::cli::run(args, out, err);
  return {status, out.str(), err.str()};
}

const std::string kData = QIV_TEST_DATA_DIR;

// Files without errors print nothing, so all 13 lines come from junk.ftl, and one bad file is
// enough to make the whole run fail. A file that can't be read also gives status 1.
TEST(FluentCli, CheckReportsEachJunkEntryAndFails) {
  const Result bad = run({"check", kData + "/fluent/select.ftl", kData + "/fluent/junk.ftl"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.out, testing::StartsWith(kData + "/fluent/junk.ftl:2: E0003: Expected token: \"}\"\n"));
  EXPECT_EQ(std::count(bad.out.begin(), bad.out.end(), '\n'), 13);
  const Result good = run({"check", kData + "/fluent/select.ftl"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, "");
  EXPECT_EQ(run({"check", kData + "/missing.ftl"}).status, 1);
}

TEST(FluentCli, FormatsMessagesWithTypedArguments) {
  const std::string file = kData + "/cli.ftl";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // A decimal argument becomes a number, which selects a plural form and is printed by locale:
  // 1234.5 is 1,234.5 in English and 1.234,5 in German. Text such as 1e3 matches no plural
  // category and takes the default variant unchanged.
  const Case cases[] = {
      {{"format", file, "count", "--arg", "n=1"}, "One trip\n"},
      {{"format", file, "count", "--arg", "n=1234.5"}, "\u20681,234.5\u2069 trips\n"},
      {{"format", file, "count", "--arg", "n=1e3"}, "\u20681e3\u2069 trips\n"},  // not a decimal: text
      {{"format", file, "count", "--locale", "de", "--arg", "n=1234.5"}, "\u20681.234,5\u2069 trips\n"},
      {{"format", file, "depart", "--date", "d=2024-09-17"}, "Leaves \u2068September 17, 2024\u2069\n"},
      {{"format", file, "depart.title", "--arg", "who=Ann"}, "For \u2068Ann\u2069\n"},
  };
  for (const Case& c : cases) {
    const Result r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(run({"format", file, "nope"}).status, 1);
  // Month and day need two digits, so this date is refused as a usage error.
  EXPECT_EQ(run({"format", file, "depart", "--date", "d=2024-9-17"}).status, 2);
  EXPECT_EQ(run({"format", file, "count", "--arg"}).status, 2);
  // A missing variable does not suppress the output: the placeholder stays visible and the reason
  // goes to the error stream.
  const Result missing_var = run({"format", file, "count"});
  EXPECT_EQ(missing_var.out, "\u2068{$n}\u2069 trips\n");
  EXPECT_THAT(missing_var.err, testing::HasSubstr("Unknown variable: $n"));
}

TEST(FluentCli, KeysListsVariables) {
  const Result r = run({"keys", kData + "/cli.ftl"});
  EXPECT_EQ(r.status, 0);
  // The variables of a message include those of its attributes: $who is used by depart.title.
  EXPECT_EQ(r.out, "count: $n\ndepart: $d, $who\nplain\n");
  EXPECT_EQ(run({}).status, 2);
  EXPECT_EQ(run({"frobnicate"}).status, 2);
}

}  // namespace
