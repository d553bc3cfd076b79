// The nordad command line built from instance parameters.
#include "api/Error.hpp"
#include "api/ServerArguments.hpp"
#include "infra/net/ConnectionDescriptor.hpp"

#include <gtest/gtest.h>

namespace {

using nordaapi::Parameters;
using Arguments = std::vector<std::string>;

// Goes through Parameters::set, so a name given twice keeps its last value and a refused name
// throws here, before the code under test runs.
Parameters of(std::initializer_list<std::pair<std::string, std::string>> entries) {
   Parameters set;
   for (const auto& [name, value] : entries) set.set(name, value);
   return set;
}

TEST(ServerArgumentsTest, OrderOneLetterOptionsConfigAndDescriptors) {
   IPC_SocketConnectionDescriptor listen("localhost", 0);
   IPC_NamedPipeConnectionDescriptor callback(".", "cb");
   // Out of order on purpose: the options come out sorted by name, with underscores turned into
   // hyphens. An empty value gives a bare "-v" for a one-letter name but "--telemetry-opt-in=" for
   // a long one. The empty name, use_tcp_port and capture_output_streams yield no option, and the
   // listen_connection entry gives way to the descriptor passed in, whose port 0 is written as
   // "auto".
   Parameters set = of({{"database_directory", "D"}, {"use_tcp_port", "auto"}, {"x", "1"}, {"config", "C"}, {"v", ""},
      {"listen_connection", "krv.tcp://a:1"}, {"capture_output_streams", "false"}, {"", "skip"}, {"telemetry_opt_in", ""}});
   EXPECT_EQ(nordaapi::buildServerArguments(set, listen, callback),
      (Arguments{"run", "--database-directory=D", "--telemetry-opt-in=", "-v", "-x", "1", "--config=C", "--listen-connection",
         "krv.tcp://localhost:auto", "--callback-connection", "krv.pipe://./pipe/cb"}));
}

TEST(ServerArgumentsTest, EmptyConfigStillComesLast) {
   IPC_SocketConnectionDescriptor listen("localhost", 5);
   // "zz" sorts after "config", so config can only come last through a rule of its own, which
   // holds for an empty value too.
   Parameters set = of({{"config", ""}, {"zz", "1"}});
   EXPECT_EQ(nordaapi::buildServerArguments(set, listen, listen),
      (Arguments{"run", "--zz=1", "--config=", "--listen-connection", "krv.tcp://localhost:5", "--callback-connection",
         "krv.tcp://localhost:5"}));
}

TEST(ServerArgumentsTest, SecretsLeaveTheCommandLineForTheirFile) {
   IPC_SocketConnectionDescriptor listen("localhost", 5);
   // no_password has "password" in its name but counts as no secret: it stays on the command line
   // and is absent from the secret list, which is sorted by name.
   Parameters set = of({{"encryption_key", "k"}, {"database", "d"}, {"default_database_encryption_key", "dk"},
      {"no_password", "true"}, {"config", "C"}, {"ldap_bind_password", "p"}});
   EXPECT_EQ(nordaapi::secretServerParameters(set),
      (std::vector<std::pair<std::string, std::string>>{{"default_database_encryption_key", "dk"}, {"encryption_key", "k"},
         {"ldap_bind_password", "p"}}));
   // With a file path given, the three secrets vanish from the arguments and the path appears as
   // an additional --config, ahead of the user's own.
   EXPECT_EQ(nordaapi::buildServerArguments(set, listen, listen, "/private/secrets.json"),
      (Arguments{"run", "--database=d", "--no-password=true", "--config=/private/secrets.json", "--config=C",
         "--listen-connection", "krv.tcp://localhost:5", "--callback-connection", "krv.tcp://localhost:5"}));
}

// tcp and port are compared only when valid is true; refused rows just fill them.
struct PortCase {
   const char* name;
   std::string value;
   bool valid;
   bool tcp;
   uint16_t port;
};

class TcpPortChoiceTest : public testing::TestWithParam<PortCase> {};

TEST_P(TcpPortChoiceTest, Reads) {
   const PortCase& c = GetParam();
   Parameters set;
   // The marker leaves the parameter unset, which keeps the Absent row distinct from the Empty
   // one.
   if (c.value != "<absent>") set.set("use_tcp_port", c.value);
   try {
      nordaapi::TcpPortChoice choice = nordaapi::readTcpPortChoice(set);
      // Stops a row that should have been refused before its filler values are compared.
      ASSERT_TRUE(c.valid);
      EXPECT_EQ(choice.tcp, c.tcp);
      EXPECT_EQ(choice.port, c.port);
   } catch (const nordaapi::Error& error) {
      EXPECT_FALSE(c.valid);
      EXPECT_EQ(error.sqlstate(), "22023");
      EXPECT_EQ(error.message(), "Parameter `use_tcp_port` is set to an invalid value.");
      EXPECT_EQ(error.contextId(), 0x1d669fd7u);
   }
}

// Leading spaces are skipped and reading ends at the first non-digit, so "8080abc" gives 8080;
// read that way "0x10" gives 0, which is refused like the row Zero. Only "auto" yields TCP with
// port 0. 65536 is one above what uint16_t holds and would wrap to 0, and the last row exceeds 64
// bits, so overflow must end in the error too.
INSTANTIATE_TEST_SUITE_P(Cases, TcpPortChoiceTest,
   testing::Values(PortCase{"Absent", "<absent>", true, false, 0}, PortCase{"Empty", "", true, false, 0},
      PortCase{"Off", "off", true, false, 0}, PortCase{"Auto", "auto", true, true, 0},
      PortCase{"LeadingSpace", "  8080", true, true, 8080}, PortCase{"TrailingLetters", "8080abc", true, true, 8080},
      PortCase{"Zero", "0", false, false, 0}, PortCase{"TooLarge", "65536", false, false, 0},
      PortCase{"MinusOne", "-1", false, false, 0}, PortCase{"Hex", "0x10", false, false, 0},
      PortCase{"CapitalAuto", "Auto", false, false, 0}, PortCase{"Beyond64Bits", "99999999999999999999", false, false, 0}),
   [](const auto& info) { return info.param.name; });

}
