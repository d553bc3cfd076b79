// Tests of connection descriptors: the parse, the exact messages and the canonical text.
#include "infra/net/ConnectionDescriptor.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>

namespace {

// Checks connection strings through tables: accepted texts with their parts and canonical form,
// then refused texts with the exact message. Both tables feed parameterized tests, and the name of
// a case becomes the name of its test. Separate tests cover a port too large for an int, the
// recognition of local hosts and descriptors built by constructor instead of by parsing.
struct ValidCase {
   const char* name;
   const char* text;
   const char* scheme;
   const char* host;
   const char* second; // port in decimal, domain name or pipe name
   const char* canonical;
};

// Names the case in test listings instead of a byte dump.
void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.name; }

class ValidDescriptor : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidDescriptor, ParsesAndPrints) {
   const auto& c = GetParam();
   auto descriptor = IPC_ConnectionDescriptor::parse(c.text);
   // Stops the test on null, since the lines below dereference the pointer.
   ASSERT_NE(descriptor, nullptr);
   EXPECT_EQ(descriptor->scheme(), c.scheme);
   EXPECT_EQ(descriptor->toString(), c.canonical);
   // The concrete type decides which accessors are compared with `second`. The final branch
   // asserts the pipe type, so a descriptor of an unexpected class fails instead of going
   // unchecked.
   if (auto* tcp = dynamic_cast<IPC_SocketConnectionDescriptor*>(descriptor.get())) {
      EXPECT_EQ(tcp->host(), c.host);
      // `auto` is held as port 0, so the table expects "0" for those cases.
      EXPECT_EQ(std::to_string(tcp->port()), c.second);
   } else if (auto* domain = dynamic_cast<IPC_DomainSocketConnectionDescriptor*>(descriptor.get())) {
      EXPECT_EQ(domain->host(), c.host);
      EXPECT_EQ(domain->domainName(), c.second);
   } else {
      auto* pipe = dynamic_cast<IPC_NamedPipeConnectionDescriptor*>(descriptor.get());
      ASSERT_NE(pipe, nullptr);
      EXPECT_EQ(pipe->host(), c.host);
      EXPECT_EQ(pipe->pipeName(), c.second);
   }
   // The canonical text parses back to the same descriptor.
   EXPECT_EQ(IPC_ConnectionDescriptor::parse(descriptor->toString())->toString(), c.canonical);
   // Cloning through the base pointer must keep the concrete type's text.
   EXPECT_EQ(descriptor->clone()->toString(), c.canonical);
}

// The cases fix how a text is divided. In `::1:80` the last colon separates the port, which leaves
// `::1` as host, and empty brackets equal no host. For pipes the first `/pipe/` divides, so
// `a/pipe/b/pipe/c` gives host `a` and pipe `b/pipe/c`. A bare `auto` needs no marker and gets
// host `.`.
INSTANTIATE_TEST_SUITE_P(ConnectionDescriptor, ValidDescriptor,
   testing::Values(ValidCase{"TcpHostPort", "krv.tcp://localhost:7483", "krv.tcp", "localhost", "7483", "krv.tcp://localhost:7483"},
      ValidCase{"TcpAutoNoHost", "krv.tcp://:auto", "krv.tcp", "", "0", "krv.tcp://:auto"},
      ValidCase{"TcpAutoEmptyBrackets", "krv.tcp://[]:auto", "krv.tcp", "", "0", "krv.tcp://:auto"},
      ValidCase{"TcpBracketedIpv6", "krv.tcp://[::1]:80", "krv.tcp", "::1", "80", "krv.tcp://[::1]:80"},
      ValidCase{"TcpBareIpv6", "krv.tcp://::1:80", "krv.tcp", "::1", "80", "krv.tcp://[::1]:80"},
      ValidCase{"TcpHighestPort", "krv.tcp://h:65535", "krv.tcp", "h", "65535", "krv.tcp://h:65535"},
      ValidCase{"PipeAuto", "krv.pipe://auto", "krv.pipe", ".", "auto", "krv.pipe://./pipe/auto"},
      ValidCase{"PipeFirstMarkerDivides", "krv.pipe://a/pipe/b/pipe/c", "krv.pipe", "a", "b/pipe/c", "krv.pipe://a/pipe/b/pipe/c"},
      ValidCase{"DomainEmptyHost", "krv.domain:///domain/d", "krv.domain", "", "d", "krv.domain:///domain/d"},
      ValidCase{"DomainWithHost", "krv.domain://h/domain/d", "krv.domain", "h", "d", "krv.domain://h/domain/d"}),
   [](const auto& info) { return std::string(info.param.name); });

struct InvalidCase {
   const char* name;
   const char* text;
   std::string message;
};

// Names the case in test listings instead of a byte dump.
void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }

class InvalidDescriptor : public testing::TestWithParam<InvalidCase> {};

// An exception of another type isn't caught here and fails the test, so the type is checked along
// with the text.
TEST_P(InvalidDescriptor, IsRefusedWithTheMessage) {
   const auto& c = GetParam();
   try {
      IPC_ConnectionDescriptor::parse(c.text);
      FAIL() << "accepted " << c.text;
   } catch (const std::invalid_argument& error) {
      // Compares characters, not addresses, because `message` is a std::string.
      EXPECT_EQ(error.what(), c.message);
   }
}

const std::string tcpForm = "Socket connection must be of form krv.tcp://[host]:port";
const std::string portForm = "Port must be numeric or \"auto\"";
// Given for numbers outside the range, zero included: a text must say `auto`, even though that is
// stored as 0.
const std::string portRange = "Port must be from 1 to 65535 or \"auto\"";
const std::string pipeForm = "Socket connection must be of form krv.pipe://<host>/pipe/<pipeName>";

// Schemes and `auto` are matched with regard to case. The port must be digits throughout: `-1`, `
// 80` and `80x` get the form message, while 0 and 70000 are numbers and get the range message. An
// empty port has a message of its own. Stray, unclosed or nested brackets are answered like a
// missing colon.
INSTANTIATE_TEST_SUITE_P(ConnectionDescriptor, InvalidDescriptor,
   testing::Values(InvalidCase{"NoScheme", "localhost:80",
                      "Invalid connection string \"localhost:80\". The connection string must be of the form \"<scheme>://<rest>\"."},
      InvalidCase{"TooShort", "ab", "Invalid connection string \"ab\". The connection string must be of the form \"<scheme>://<rest>\"."},
      InvalidCase{"UpperCaseScheme", "KRV.TCP://localhost:80", "Unknown connection string scheme: KRV.TCP://localhost:80"},
      InvalidCase{"EmptyScheme", "://x", "Unknown connection string scheme: ://x"},
      InvalidCase{"TcpNoColon", "krv.tcp://localhost", tcpForm},
      InvalidCase{"TcpEmptyRest", "krv.tcp://", tcpForm},
      InvalidCase{"TcpEmptyPort", "krv.tcp://localhost:", "Port must be non-empty"},
      InvalidCase{"TcpNegativePort", "krv.tcp://localhost:-1", portForm},
      InvalidCase{"TcpBlankBeforePort", "krv.tcp://localhost: 80", portForm},
      InvalidCase{"TcpUpperCaseAuto", "krv.tcp://localhost:AUTO", portForm},
      InvalidCase{"TcpTrailingGarbage", "krv.tcp://localhost:80x", portForm},
      InvalidCase{"TcpPortZero", "krv.tcp://localhost:0", portRange},
      InvalidCase{"TcpPortAbove16Bits", "krv.tcp://localhost:70000", portRange},
      InvalidCase{"TcpStrayBracket", "krv.tcp://a[b:80", tcpForm},
      InvalidCase{"TcpBracketNotClosed", "krv.tcp://[::1:80", tcpForm},
      InvalidCase{"TcpNestedBrackets", "krv.tcp://[[::1]]:80", tcpForm},
      InvalidCase{"DomainNoMarker", "krv.domain://host", "Socket connection must be of form krv.domain://<host>/domain/<domainName>"},
      InvalidCase{"DomainEmptyName", "krv.domain://h/domain/", "Local Domain must be non-empty"},
      InvalidCase{"PipeEmptyName", "krv.pipe://./pipe/", "Pipe must be non-empty"},
      InvalidCase{"PipeEmptyHost", "krv.pipe:///pipe/x", "Host must be non-empty"},
      InvalidCase{"PipeNoMarker", "krv.pipe://x", pipeForm}),
   [](const auto& info) { return std::string(info.param.name); });

// 70000 fits an int and is refused by the range check, but 99999999999 already fails in the
// conversion. The result is std::out_of_range, which a handler for std::invalid_argument doesn't
// catch.
TEST(ConnectionDescriptor, PortBeyond32BitsIsOutOfRange) {
   try {
      IPC_ConnectionDescriptor::parse("krv.tcp://localhost:99999999999");
      FAIL() << "accepted";
   } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "stoi argument out of range");
   }
}

TEST(ConnectionDescriptor, IsLocalhost) {
   for (const char* host : {"LocalHost", "127.0.0.2", "::1", "0:0:0:0:0:0:0:1"})
      EXPECT_TRUE(IPC_SocketConnectionDescriptor(host, 1).isLocalhost()) << host;
   for (const char* host : {"127", "localhost.localdomain", "", "::2"})
      EXPECT_FALSE(IPC_SocketConnectionDescriptor(host, 1).isLocalhost()) << host;
}

TEST(ConnectionDescriptor, ConstructorsBuildTheText) {
   EXPECT_EQ(IPC_SocketConnectionDescriptor(5000).toString(), "krv.tcp://:5000");
   // The constructor takes port 0 and prints it as `auto`, whereas the text `:0` is refused by the
   // parser. The IPv6 host gets its brackets on printing.
   EXPECT_EQ(IPC_SocketConnectionDescriptor("::1", 0).toString(), "krv.tcp://[::1]:auto");
   IPC_NamedPipeConnectionDescriptor pipe("x");
   EXPECT_EQ(pipe.host(), ".");
   EXPECT_EQ(pipe.toString(), "krv.pipe://./pipe/x");
   IPC_NamedPipeConnectionDescriptor copy = pipe;
   EXPECT_EQ(copy.toString(), pipe.toString());
}

}
