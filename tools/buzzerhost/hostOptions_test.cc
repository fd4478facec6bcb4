#include "tools/buzzerhost/hostOptions.h"

#include <gtest/gtest.h>

namespace quorvi {
namespace buzzerhost {
namespace {

TEST(HostOptionsTest, ParsesAFullCommandLine) {
  HostOptions o;
  std::string error;
  // Several values contain '=' themselves, so only the first one separates option from value:
  // --simulate=state=5 gives "state=5".
  ASSERT_TRUE(
      parseHostOptions({"--module=/m.so", "--simulate=state=5", "--interval=250", "--polls=4",
                        "--trace", "-v=3", "--vmodule=buzzerDevice=3", "--request=status",
                        "--request=2:set=1,0", "--request=3:replace=new.json", "a.json", "b.json"},
                       &o, &error))
      << error;
  EXPECT_EQ("/m.so", o.modulePath);
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ("state=5", o.simulation);
  EXPECT_EQ(250, o.intervalMs);
  EXPECT_EQ(4, o.polls);
  EXPECT_TRUE(o.trace);
  EXPECT_EQ(3, o.verbosity);
  EXPECT_EQ("buzzerDevice=3", o.vmodule);
  EXPECT_EQ((std::vector<std::string>{"a.json", "b.json"}), o.configs);
  // An assertion, since the indexing below would run past the end of a shorter list.
  ASSERT_EQ(3u, o.requests.size());
  EXPECT_EQ(HostRequest::kStatus, o.requests[0].kind);
  EXPECT_EQ(0, o.requests[0].afterPoll);
  EXPECT_EQ(HostRequest::kSet, o.requests[1].kind);
  // "2:set=1,0" splits into poll 2, relay 1 and buzzer 0; "status" above has no number and keeps
  // poll 0.
  EXPECT_EQ(2, o.requests[1].afterPoll);
  EXPECT_EQ(1, o.requests[1].relay);
  EXPECT_EQ(0, o.requests[1].buzzer);
  EXPECT_EQ(HostRequest::kReplace, o.requests[2].kind);
  EXPECT_EQ("new.json", o.requests[2].file);

  // A colon in a file path is part of the path, with or without a poll number.
  HostOptions paths;
  // In the first request the text before the first colon is "replace=/cfg/a", which must not be
  // taken for a poll number. In the second only the first of two colons separates.
  ASSERT_TRUE(parseHostOptions(
      {"--request=replace=/cfg/a:b.json", "--request=2:replace=c:d.json", "a.json"}, &paths,
      &error))
      << error;
  ASSERT_EQ(2u, paths.requests.size());
  EXPECT_EQ(0, paths.requests[0].afterPoll);
  EXPECT_EQ("/cfg/a:b.json", paths.requests[0].file);
  EXPECT_EQ(2, paths.requests[1].afterPoll);
  EXPECT_EQ("c:d.json", paths.requests[1].file);

  HostOptions defaults;
  ASSERT_TRUE(parseHostOptions({"a.json"}, &defaults, &error));
  EXPECT_EQ(defaultModulePath(), defaults.modulePath);
  EXPECT_EQ(-1, defaults.intervalMs);
  EXPECT_EQ(0, defaults.polls);
  EXPECT_FALSE(defaults.simulate);
  // Help is accepted without a configuration file, although an empty argument list is refused.
  ASSERT_TRUE(parseHostOptions({"--help"}, &defaults, &error));
  EXPECT_TRUE(defaults.help);
}

// "--opt value" as well as "--opt=value"; "--" ends the options.
TEST(HostOptionsTest, ValuesInEitherSpellingAndEndOfOptions) {
  HostOptions o;
  std::string error;
  // --no-error-reports takes no value, so the a.json behind it must remain a configuration. After
  // "--", even --b.json is a file and not an unknown option.
  ASSERT_TRUE(parseHostOptions({"--polls", "4", "--interval", "10", "-v", "2", "--request",
                                "4:status", "--no-error-reports", "a.json", "--", "--b.json"},
                               &o, &error))
      << error;
  EXPECT_EQ(4, o.polls);
  EXPECT_EQ(10, o.intervalMs);
  EXPECT_EQ(2, o.verbosity);
  EXPECT_FALSE(o.errorReports);
  ASSERT_EQ(1u, o.requests.size());
  EXPECT_EQ(4, o.requests[0].afterPoll);
  EXPECT_EQ((std::vector<std::string>{"a.json", "--b.json"}), o.configs);
  // The default is true, so the false above can only come from the option.
  EXPECT_TRUE(HostOptions().errorReports);
}

// The macro must be set alike for this test and the parser, or the wrong branch is checked.
TEST(HostOptionsTest, StatusPagesWhereTheyAreBuilt) {
  HostOptions o;
  std::string error;
#ifdef QUORVI_BUZZERHOST_HTTP
  ASSERT_TRUE(parseHostOptions({"--http=0.0.0.0:8080", "--name", "bench", "a.json"}, &o, &error))
      << error;
  EXPECT_EQ("0.0.0.0:8080", o.http);
  EXPECT_EQ("bench", o.hostName);
#else
  EXPECT_FALSE(parseHostOptions({"--http=8080", "a.json"}, &o, &error));
  // A bare port is valid syntax, so the message has to blame the build and not the value.
  EXPECT_NE(std::string::npos, error.find("built without the status pages")) << error;
#endif
}

// A folder alone is enough: its files are the devices, and it may be
// empty at the start.
TEST(HostOptionsTest, DevicesFromAFolder) {
  HostOptions o;
  std::string error;
  ASSERT_TRUE(parseHostOptions({"--config-dir", "/etc/kv920/buzzer.d"}, &o, &error)) << error;
  EXPECT_EQ("/etc/kv920/buzzer.d", o.configDir);
  EXPECT_TRUE(o.configs.empty());
  ASSERT_TRUE(parseHostOptions({"--config-dir=/d", "a.json"}, &o, &error)) << error;
  EXPECT_EQ((std::vector<std::string>{"a.json"}), o.configs);
}

TEST(HostOptionsTest, RefusesBadArguments) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--polls=4"},
      {"--bogus", "a.json"},
      {"--polls=-1", "a.json"},
      {"--polls=", "a.json"},
      {"--interval=fast", "a.json"},
      {"--module=", "a.json"},
      {"--trace=1", "a.json"},
      {"--request=reset", "a.json"},
      {"--request=set=1", "a.json"},
      {"--request=set=2,0", "a.json"},
      {"--request=x:status", "a.json"},
      {"--request=replace=", "a.json"},
      {"-v=10", "a.json"},
      {"--polls", "a.json"},
      {"--polls"},
      {"-x", "a.json"},
      // A request after a poll that never comes.
      {"--polls=2", "--request=3:status", "a.json"},
      {"--http=65536", "a.json"},
      {"--http=:8080", "a.json"},
      {"--http=", "a.json"},
      {"--name=", "a.json"},
      {"--config-dir="},
      {"--linger", "--polls=2", "a.json"},  // nothing to serve
      {"--linger", "--http=0", "a.json"},   // no polls to linger after
  };
  for (const auto& args : bad) {
    HostOptions o;
    std::string error;
    EXPECT_FALSE(parseHostOptions(args, &o, &error)) << (args.empty() ? "" : args[0]);
    EXPECT_FALSE(error.empty());
  }
  HostOptions o;
  std::string error;
  EXPECT_FALSE(parseHostOptions({"--polls=2", "--request=3:status", "a.json"}, &o, &error));
  EXPECT_EQ(error, "request '3:status' comes after poll 3, but the run stops after poll 2");
  EXPECT_FALSE(parseHostOptions({"--bogus", "a.json"}, &o, &error));
  EXPECT_EQ(error, "unknown option '--bogus'");
  EXPECT_FALSE(parseHostOptions({"--polls=x", "a.json"}, &o, &error));
  EXPECT_EQ(error, "bad value 'x' for option '--polls=x'");
  // The last poll may carry requests, and without --polls any poll may.
  EXPECT_TRUE(parseHostOptions({"--polls=2", "--request=2:status", "a.json"}, &o, &error));
  EXPECT_TRUE(parseHostOptions({"--request=900:status", "a.json"}, &o, &error));
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
