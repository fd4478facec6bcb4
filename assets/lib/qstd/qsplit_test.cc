#include "assets/lib/qstd/qsplit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QsplitTest, FieldsPlainAndMerged) {
  EXPECT_EQ(qstd::countFields("a..b", ".", false), 3);
  EXPECT_EQ(qstd::countFields("a..b", ".", true), 2);
  EXPECT_EQ(qstd::getField("a..b", ".", 2, false), "");
  EXPECT_EQ(qstd::getField("a..b", ".", 2, true), "b");
  EXPECT_EQ(qstd::countFields("..a..", ".", true), 1);
  EXPECT_EQ(qstd::countFields("", ".", false), 0);
  EXPECT_EQ(qstd::countFields("", ".", true), 0);
  EXPECT_EQ(qstd::countFields("abc", "", false), 1);
  EXPECT_EQ(qstd::getField("abc", "", 1, false), "abc");
  EXPECT_EQ(qstd::getField("a::b", "::", 2, false), "b");
  EXPECT_EQ(qstd::getField("a.b", ".", 0, false), "");
  EXPECT_EQ(qstd::getField("a.b", ".", 3, false), "");
}

TEST(QsplitTest, GetFieldOfLongTextIsWhole) {
  std::string longField(5000, 'x');
  EXPECT_EQ(qstd::getField(longField + ",y", ",", 1, false), longField);
}

TEST(QsplitTest, CountSeparatedSkipsQuotedSeparators) {
  EXPECT_EQ(qstd::countSeparated("a,\"b,c\",d", ',', '"'), 3);
  EXPECT_EQ(qstd::countSeparated("", ',', '"'), 0);
  EXPECT_EQ(qstd::countSeparated("a,b,", ',', '"'), 3);
}

TEST(QsplitTest, ReplaceSplitBetween) {
  EXPECT_EQ(qstd::replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(qstd::replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(qstd::replaceAll("a.b.c", ".", "::"), "a::b::c");

  std::string head, tail = "keep";
  EXPECT_FALSE(qstd::splitFirst(head, tail, "abc", ":"));
  EXPECT_EQ(head, "abc");
  EXPECT_EQ(tail, "keep");
  EXPECT_TRUE(qstd::splitFirst(head, tail, "a:b:c", ":"));
  EXPECT_EQ(head, "a");
  EXPECT_EQ(tail, "b:c");

  EXPECT_EQ(qstd::between("x<a>y</a>", "<a>", "</a>"), "y");
  EXPECT_EQ(qstd::between("x<a>y", "<a>", "</a>"), "");
  EXPECT_EQ(qstd::between("</a>x<a>", "<a>", "</a>"), "");
}

TEST(QsplitTest, NextToken) {
  size_t pos = 99;
  EXPECT_EQ(qstd::nextToken("\"a\"\"b\",c", ',', '"', &pos), "a\"b");
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(qstd::nextToken("  x y  ;z", ';', '"', &pos), "x y");
  EXPECT_EQ(pos, 7u);
  // A white-space separator keeps the token untrimmed.
  EXPECT_EQ(qstd::nextToken("\tab cd", ' ', '"', &pos), "\tab");
  EXPECT_EQ(qstd::nextToken("\"a;b\";c", ';', '"', &pos), "a;b");
  EXPECT_EQ(qstd::nextToken("\"", ';', '"', &pos), "\"");
  EXPECT_EQ(pos, 1u);
  EXPECT_EQ(qstd::nextToken("abc", ';', '"', nullptr), "");
}

TEST(QsplitTest, GetQuotedField) {
  const std::string text = "a, \"b,c\" ,d";
  EXPECT_EQ(qstd::getQuotedField(text, ',', 1, '"'), "a");
  EXPECT_EQ(qstd::getQuotedField(text, ',', 2, '"'), "b,c");
  EXPECT_EQ(qstd::getQuotedField(text, ',', 3, '"'), "d");
  EXPECT_EQ(qstd::getQuotedField(text, ',', 4, '"'), "");
  EXPECT_EQ(qstd::getQuotedField("", ',', 1, '"'), "");
  EXPECT_EQ(qstd::getQuotedField("a,", ',', 2, '"'), "");
}

TEST(QsplitTest, ParseUrl) {
  struct Case {
    const char* url;
    const char *scheme, *user, *password, *host;
    int port;
    const char* path;
  } cases[] = {
      {"http://bob:pw@host.example/dir/x.html", "http:", "bob", "pw", "host.example", -1,
       "/dir/x.html"},
      {"https://host:8443/", "https:", "-", "-", "host", 8443, "/"},
      {"ftp://anna@h", "ftp:", "anna", "-", "h", -1, "-"},
      {"host:81/p", "-", "-", "-", "host", 81, "/p"},
      {"host:/p", "-", "-", "-", "host", -1, "/p"},
  };
  for (const Case& c : cases) {
    std::string scheme = "-", user = "-", password = "-", host = "-", path = "-";
    int port = -1;
    EXPECT_TRUE(qstd::parseUrl(c.url, scheme, user, password, host, port, path));
    EXPECT_EQ(scheme, c.scheme) << c.url;
    EXPECT_EQ(user, c.user) << c.url;
    EXPECT_EQ(password, c.password) << c.url;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
  std::string host;
  int port = 0;
  EXPECT_TRUE(qstd::parseHostPort("http://u@h:99/x", host, port));
  EXPECT_EQ(host, "h");
  EXPECT_EQ(port, 99);
}

}  // namespace
