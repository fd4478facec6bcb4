/*
 * Runs a table of texts through parseListenAddress and checks the return value and both outputs,
 * for accepted and rejected input alike.
 */
#include "tools/buzzerhost/status/listenAddress.h"

#include <gtest/gtest.h>

namespace quorvi {
namespace buzzerhost {
namespace {

TEST(ListenAddressTest, SplitsAddressAndPort) {
  struct Case {
    const char* text;
    bool good;
    const char* address;
    uint16_t port;
  };
  // 65536 passes the length check and fails on range; 123456 already fails on length.
  const Case cases[] = {
      {"8080", true, "127.0.0.1", 8080},
      {"0", true, "127.0.0.1", 0},
      {"0.0.0.0:80", true, "0.0.0.0", 80},
      {"[::1]:65535", true, "::1", 65535},
      {"localhost:9", true, "localhost", 9},
      {"65536", false, "", 0},
      {"", false, "", 0},
      {":8080", false, "", 0},
      {"host:", false, "", 0},
      {"80x", false, "", 0},
      {"-1", false, "", 0},
      {"123456", false, "", 0},
  };
  for (const Case& c : cases) {
    // No good row expects these starting values, so a rejected text that still wrote an output
    // would show.
    std::string address = "unchanged";
    uint16_t port = 7;
    EXPECT_EQ(c.good, parseListenAddress(c.text, &address, &port)) << c.text;
    EXPECT_EQ(c.good ? c.address : "unchanged", address) << c.text;
    EXPECT_EQ(c.good ? c.port : 7, port) << c.text;
  }
}

}  // namespace
}  // namespace buzzerhost
}  // namespace quorvi
