// Connection options: keyword arrays, connection strings and URIs, the host list, the password
// and service files, and the quoting of start-up options against nordad's own parser.
#include "ProtocolTestSupport.hpp"

#include "postgres/libpq/Internal.hpp"

#include "infra/util/Log.hpp"
#include "tools/nordad/OptionsParser.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace norda::pq::test {

namespace {

// Checks how the client turns options into settings, without opening a connection. Keyword pairs
// go through Derived, which parses them, copies them onto an empty connection and derives the host
// list, while strings and URIs go straight to parseConnectionString. The password and service
// tests first build a HomeFolder, because HOME and PGSERVICEFILE belong to the whole process and
// must be in place before the options are derived. The quoting tests build start-up text with the
// client's code and read it back with nordad's parser.
struct OptionListDeleter {
   void operator()(PGconnOption* options) const { PQconninfoFree(options); }
};
using OptionList = std::unique_ptr<PGconnOption, OptionListDeleter>;

// The array ends at the entry whose keyword is null. Options without a value are left out, so a
// test compares only what was set; a null array gives an empty map.
std::map<std::string, std::string> valuesOf(const PGconnOption* options) {
   std::map<std::string, std::string> values;
   for (const PGconnOption* option = options; option && option->keyword; ++option) {
      if (option->value) values[option->keyword] = option->value;
   }
   return values;
}

// A connection whose options went through the whole derivation, without connecting.
struct Derived {
   // The steps stop at the first failure, which leaves its text in conn->errorMessage for error().
   // The parsed list is freed when the constructor returns, so tests read the results from conn
   // alone.
   explicit Derived(const Options& options) : conn(makeEmptyConnection()) {
      KeywordArrays arrays(options);
      OptionList list(parseOptionArrays(arrays.keywords.data(), arrays.values.data(), &conn->errorMessage, true, 1));
      ok = list && copyOptionsToConnection(conn.get(), list.get()) && deriveConnectionSettings(conn.get());
   }
   std::string error() const { return conn->errorMessage.data; }
   Connection conn;
   bool ok = false;
};

// A private folder as HOME, so that no file of the user running the test takes part.
class HomeFolder {
   public:
   // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
   // not a pointer to a literal.
   HomeFolder() {
      char pattern[] = "/tmp/libpq-home-XXXXXX";
      path = ::mkdtemp(pattern);
      const char* old = std::getenv("HOME");
      if (old) previous = old;
      ::setenv("HOME", path.c_str(), 1);
   }
   // HOME is put back before the folder goes. A failed removal is recorded as a test failure, so
   // leftovers in /tmp don't go unnoticed.
   ~HomeFolder() {
      if (previous) ::setenv("HOME", previous->c_str(), 1);
      else ::unsetenv("HOME");
      std::string command = "rm -rf '" + path + "'";
      if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path;
   }
   // The temporary stream closes at the end of its statement, so the text is on file before chmod.
   // The explicit chmod gives the exact mode whatever the umask is, which the password file tests
   // depend on.
   std::string write(const std::string& name, const std::string& text, mode_t mode) const {
      std::string file = path + "/" + name;
      std::ofstream(file) << text;
      ::chmod(file.c_str(), mode);
      return file;
   }
   std::string path;

   private:
   // Empty when HOME was not set at all, which the destructor must tell apart from a HOME set to
   // an empty string.
   std::optional<std::string> previous;
};

}

TEST(OptionsTest, HostsPortsAndAddressesMakeTheHostList) {
   // A single port serves every host: with "a,b" and "7", the second host gets port 7 too.
   Derived two(Options{{"host", "a,b"}, {"port", "7"}, {"user", "u"}});
   ASSERT_TRUE(two.ok) << two.error();
   ASSERT_EQ(two.conn->hostCount, 2);
   EXPECT_EQ(*two.conn->hosts[1].port, "7");
   EXPECT_EQ(two.conn->hosts[0].type, HostName);

   Derived mismatch(Options{{"host", "a,b"}, {"port", "1,2,3"}, {"user", "u"}});
   EXPECT_FALSE(mismatch.ok);
   EXPECT_EQ(mismatch.error(), "Could not match 3 port numbers to 2 hosts.");

   // With hostaddr present, the addresses set the number of hosts and the names must match it: two
   // names against one address fail.
   Derived addresses(Options{{"hostaddr", "10.0.0.1"}, {"host", "x,y"}, {"user", "u"}});
   EXPECT_EQ(addresses.error(), "Could not match 2 host names to 1 hostaddr values.");

   Derived numeric(Options{{"hostaddr", "10.0.0.1"}, {"host", "x"}, {"user", "u"}});
   ASSERT_TRUE(numeric.ok);
   EXPECT_EQ(numeric.conn->hosts[0].type, HostAddress);
   // Nothing has connected, so the test picks the current host itself before asking PQhost, which
   // then gives the name and not the address.
   numeric.conn->currentHost = 0;
   EXPECT_STREQ(PQhost(numeric.conn.get()), "x");

   // An empty entry between commas still counts as a host, so "a,,/run/db" gives three. The empty
   // one becomes a pipe host with the default pipe name, and the one starting with a slash is a
   // pipe host as well.
   Derived gaps(Options{{"host", "a,,/run/db"}, {"user", "u"}});
   ASSERT_TRUE(gaps.ok);
   ASSERT_EQ(gaps.conn->hostCount, 3);
   EXPECT_EQ(gaps.conn->hosts[1].type, HostPipe);
   EXPECT_EQ(*gaps.conn->hosts[1].host, "\\\\.\\pipe");
   EXPECT_EQ(gaps.conn->hosts[2].type, HostPipe);

   // Without a dbname the user name is taken.
   Derived defaults(Options{{"user", "u"}});
   ASSERT_TRUE(defaults.ok);
   EXPECT_EQ(*defaults.conn->dbname, "u");
   EXPECT_EQ(*defaults.conn->sslmode, "prefer");
}

TEST(OptionsTest, BadValuesAndUnknownKeywordsAreRefused) {
   EXPECT_EQ(Derived(Options{{"sslmode", "sometimes"}, {"user", "u"}}).error(), "The sslmode value \"sometimes\" is invalid.");
   EXPECT_EQ(Derived(Options{{"target_session_attrs", "read-only"}, {"user", "u"}}).error(),
      "The target_session_attrs value \"read-only\" is invalid.");
   EXPECT_EQ(Derived(Options{{"colour", "blue"}}).error(),
      "<sqlstate>22023</sqlstate><primary>The connection option \"colour\" is invalid.</primary>");
   // An empty value is ignored whatever its keyword.
   EXPECT_TRUE(Derived(Options{{"colour", ""}, {"user", "u"}}).ok);
   // The old requiressl=1 is translated into sslmode=require.
   Derived legacy(Options{{"requiressl", "1"}, {"user", "u"}});
   EXPECT_EQ(*legacy.conn->sslmode, "require");
}

struct StringCase {
   const char* name;
   const char* text;
   // Compared in full with the parsed options, so a value filled in beyond the text would fail the
   // case. Not looked at when error is set.
   std::map<std::string, std::string> values;
   // Null means that the text must parse; otherwise this is the whole expected error text.
   const char* error;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class ConnectionStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(ConnectionStringTest, ParsesOrFails) {
   const StringCase& c = GetParam();
   ScopedPQExpBuffer errors;
   OptionList options(parseConnectionString(c.text, errors.get(), false));
   if (c.error) {
      EXPECT_FALSE(options);
      EXPECT_STREQ(errors.text(), c.error);
   } else {
      ASSERT_TRUE(options) << errors.text();
      EXPECT_EQ(valuesOf(options.get()), c.values);
   }
}

// In the Uri case %40 becomes "@", the brackets around ::1 are dropped, and the missing port of
// the second host stays as an empty entry, giving "5433,". UriSsl shows ssl=true turning into
// sslmode=require. UriBadPercent has one hex digit after the percent sign where two are needed.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectionStringTest,
   testing::Values(StringCase{"Quoted", "host='a b' port=5", {{"host", "a b"}, {"port", "5"}}, nullptr},
      StringCase{"Escapes", "password=a\\ b options='-c x=\\'y\\''", {{"password", "a b"}, {"options", "-c x='y'"}}, nullptr},
      StringCase{"MissingEquals", "host", {},
         "<sqlstate>22023</sqlstate><primary>The connection info string is missing an \"=\" after \"host\".</primary>"},
      StringCase{"Unterminated", "host='a", {},
         "<sqlstate>22023</sqlstate><primary>The connection info string contains an unterminated quoted string.</primary>"},
      StringCase{"Uri", "postgresql://us%40r:pw@[::1]:5433,second/db?sslmode=disable&application_name=a%20b",
         {{"user", "us@r"}, {"password", "pw"}, {"host", "::1,second"}, {"port", "5433,"}, {"dbname", "db"},
            {"sslmode", "disable"}, {"application_name", "a b"}},
         nullptr},
      StringCase{"UriSsl", "postgres://h/db?ssl=true", {{"host", "h"}, {"dbname", "db"}, {"sslmode", "require"}}, nullptr},
      StringCase{"UriUnknownParameter", "postgresql://h/db?x=1", {}, "invalid URI query parameter: \"x\""},
      StringCase{"UriBadPercent", "postgresql://h/d%4", {}, "invalid percent-encoded token: \"d%4\""},
      StringCase{"UriZeroByte", "postgresql://h/d%00", {}, "forbidden value %00 in percent-encoded value: \"d%00\""},
      StringCase{"UriEmptyIpv6", "postgresql://[]/d", {}, "The URI \"postgresql://[]/d\" contains an empty IPv6 host address."}),
   [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(OptionsTest, ADbnameConnectionStringIsExpandedWhenAsked) {
   // A dbname that holds key=value text is read as a connection string; its own dbname then
   // replaces it, while the user given beside it stays.
   Derived expanded(Options{{"dbname", "host=h port=9 dbname=real"}, {"user", "u"}});
   ASSERT_TRUE(expanded.ok) << expanded.error();
   EXPECT_EQ(*expanded.conn->host, "h");
   EXPECT_EQ(*expanded.conn->dbname, "real");
}

TEST(PasswordFileTest, OnlyAPrivateFileOfTheUserIsRead) {
   HomeFolder home;
   std::string line = "*:*:*:*:from\\:file\n";
   // Mode 0644 lets others read the file, so the lookup ignores it and returns null, even though
   // the wildcard line would match.
   std::string open = home.write("open.pgpass", line, 0644);
   char* password = lookupPasswordFile("h", "5432", "d", "u", open.c_str());
   EXPECT_EQ(password, nullptr);
   std::free(password);
   // The first line names port 1 and does not match 5432, so the search goes on to the wildcard
   // line. There the escaped colon belongs to the password, giving "from:file". The caller frees
   // the result.
   std::string closed = home.write("closed.pgpass", "h:1:d:u:no\n" + line, 0600);
   password = lookupPasswordFile("h", "5432", "d", "u", closed.c_str());
   ASSERT_NE(password, nullptr);
   EXPECT_STREQ(password, "from:file");
   std::free(password);
}

TEST(PasswordFileTest, TheDefaultFileIsDotPgpassInTheHomeFolder) {
   HomeFolder home;
   home.write(".pgpass", "h:5432:d:u:secret\n", 0600);
   // No passfile is given, so its path is derived from HOME. The password found is stored with the
   // host entry it matched.
   Derived derived(Options{{"host", "h"}, {"user", "u"}, {"dbname", "d"}});
   ASSERT_TRUE(derived.ok) << derived.error();
   EXPECT_EQ(*derived.conn->passfile, home.path + "/.pgpass");
   ASSERT_TRUE(derived.conn->hosts[0].password);
   EXPECT_EQ(*derived.conn->hosts[0].password, "secret");
}

TEST(ServiceFileTest, AServiceFillsWhatTheCallerLeftOpen) {
   HomeFolder home;
   // The malformed line lies in another section and is skipped, "[svc]x" still opens the section
   // despite the trailing x, and "[later]" ends it, so host=no is not taken.
   std::string file = home.write("services.conf",
      "[other]\nthis line is malformed\n[svc]x\nhost=servicehost\nport=6543\n# comment\n[later]\nhost=no\n", 0600);
   ::setenv("PGSERVICEFILE", file.c_str(), 1);
   // The variable is needed only while Derived is built. It is removed before the assertions,
   // because a failing ASSERT returns at once and would leave it set for later tests. The caller's
   // port 1 wins over 6543 from the file.
   Derived derived(Options{{"service", "svc"}, {"port", "1"}, {"user", "u"}});
   ::unsetenv("PGSERVICEFILE");
   ASSERT_TRUE(derived.ok) << derived.error();
   EXPECT_EQ(*derived.conn->host, "servicehost");
   EXPECT_EQ(*derived.conn->port, "1");
}

TEST(ServiceFileTest, ASyntaxErrorInTheServiceSectionFailsTheConnect) {
   HomeFolder home;
   std::string file = home.write("services.conf", "[svc]\nhost = x\n", 0600);
   ::setenv("PGSERVICEFILE", file.c_str(), 1);
   Derived derived(Options{{"service", "svc"}, {"user", "u"}});
   ::unsetenv("PGSERVICEFILE");
   EXPECT_FALSE(derived.ok);
   EXPECT_EQ(derived.error(), "syntax error in service file \"" + file + "\", line 2");
}

class StartupOptionQuotingTest : public testing::TestWithParam<std::string> {};

// Whatever a value holds, nordad's parser reads back exactly one option with exactly that value.
TEST_P(StartupOptionQuotingTest, TheServerReadsBackExactlyTheValue) {
   ScopedPQExpBuffer text;
   // Text already in the buffer makes the appended options prove that they separate themselves
   // from what comes before.
   appendPQExpBufferStr(text.get(), "a=1");
   pqAppendStartupOption(text.get(), "session_identifier", GetParam().c_str());
   // An option after the tested value shows that the value neither swallows its successor nor
   // spills into it.
   pqAppendStartupOption(text.get(), "was_routed", "1");
   server::OptionPairs pairs = server::parseOptionString(text.text(), norda::logging::LogContext{});
   // Must be an ASSERT, since the checks below index the pairs.
   ASSERT_EQ(pairs.size(), 3u) << text.text();
   EXPECT_EQ(pairs[1].first, "session_identifier");
   EXPECT_EQ(pairs[1].second, GetParam());
   EXPECT_EQ(pairs[2].first, "was_routed");
   EXPECT_EQ(pairs[2].second, "1");
}

// The hard values are those that could end or extend an option: white space, quotes, an embedded
// second option, and a trailing backslash that could escape the separator after it.
INSTANTIATE_TEST_SUITE_P(Values, StartupOptionQuotingTest,
   testing::Values(std::string(""), std::string("plain"), std::string("two words"), std::string("tab\there"),
      std::string("new\nline"), std::string("it's"), std::string("back\\slash"), std::string("\\'"),
      std::string("x' encryption_key='k"), std::string("trailing\\"), std::string("=")));

}
