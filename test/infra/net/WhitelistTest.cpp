// Tests of the client address allow-list.
#include "infra/net/Whitelist.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>

namespace norda {
namespace {

// One allow-list with client addresses on both sides of its limits. Either vector may be empty,
// which skips that loop.
struct AllowCase {
   const char* name;
   const char* list;
   std::vector<const char*> allowed;
   std::vector<const char*> refused;
};

// Names the case in test listings instead of a byte dump.
void PrintTo(const AllowCase& c, std::ostream* out) { *out << c.name; }

class WhitelistAllows : public testing::TestWithParam<AllowCase> {};

// One Whitelist answers for all addresses of a case, and the streamed address tells which of them
// failed.
TEST_P(WhitelistAllows, ExactlyTheRanges) {
   const auto& c = GetParam();
   Whitelist whitelist(c.list);
   for (const char* address : c.allowed) EXPECT_TRUE(whitelist.isAllowed(address)) << address;
   for (const char* address : c.refused) EXPECT_FALSE(whitelist.isAllowed(address)) << address;
}

INSTANTIATE_TEST_SUITE_P(Whitelist, WhitelistAllows,
   testing::Values(AllowCase{"RangeAndSingle", "10.0.0.1-10.0.0.255,::1", {"10.0.0.77", "10.0.0.1", "10.0.0.255", "::1"}, {"10.0.1.1", "10.0.0.0", "::2"}},
      AllowCase{"SingleAddress", "192.168.1.5", {"192.168.1.5"}, {"192.168.1.4", "192.168.1.6"}},
      AllowCase{"MappedPrefixIsDropped", "::ffff:192.168.1.5", {"192.168.1.5", "::ffff:192.168.1.5"}, {"192.168.1.6"}},
      AllowCase{"UpperCaseMappedStaysIpv6", "::FFFF:192.168.1.5", {}, {"192.168.1.5"}},
      AllowCase{"ReversedRangeMatchesNothing", "10.0.0.9-10.0.0.1", {}, {"10.0.0.5", "10.0.0.9", "10.0.0.1"}},
      AllowCase{"ScopeTakesPartInTheOrder", "fe80::1", {"fe80::1"}, {"fe80::1%1"}},
      AllowCase{"Ipv4ToIpv6Range", "10.0.0.5-::5", {"10.0.0.5", "255.255.255.255", "::1", "::5"}, {"10.0.0.4", "::6"}},
      AllowCase{"ZeroIpv4IsValid", "0.0.0.0", {"0.0.0.0"}, {"0.0.0.1"}},
      AllowCase{"EmptyPiecesSkipped", ",,10.0.0.1,", {"10.0.0.1"}, {"10.0.0.2"}},
      AllowCase{"EmptyListRefusesAll", "", {}, {"127.0.0.1", "::1"}}),
   [](const auto& info) { return std::string(info.param.name); });

// `message` is a std::string so that comparing it with what() compares characters, not pointers.
struct RefuseCase {
   const char* name;
   const char* list;
   std::string message;
};

// Names the case in test listings instead of a byte dump.
void PrintTo(const RefuseCase& c, std::ostream* out) { *out << c.name; }

class WhitelistRefuses : public testing::TestWithParam<RefuseCase> {};

TEST_P(WhitelistRefuses, WithTheMessage) {
   const auto& c = GetParam();
   try {
      Whitelist whitelist(c.list);
      // Reached when the constructor did not throw, which means that the list was accepted.
      FAIL() << "accepted " << c.list;
   } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), c.message);
   }
}

INSTANTIATE_TEST_SUITE_P(Whitelist, WhitelistRefuses,
   testing::Values(RefuseCase{"TwoHyphens", "10.0.0.1-10.0.0.2-10.0.0.3", "whitelist: malformed ip range, should be '<addr>' or '<from_addr>-<to_addr>'"},
      RefuseCase{"Unspecified", "::", "whitelist: undefined ip address"},
      RefuseCase{"Name", "localhost", "whitelist: could not parse localhost"},
      RefuseCase{"BadIpv6", "fe80::zz", "whitelist: could not parse fe80::zz. Does your Operating System support IPv6?"},
      RefuseCase{"TrailingHyphen", "10.0.0.1-", "whitelist: could not parse "},
      RefuseCase{"BlankIsKept", "10.0.0.1, 10.0.0.2", "whitelist: could not parse  10.0.0.2"}),
   [](const auto& info) { return std::string(info.param.name); });

// A client address is parsed on each query, and a malformed one throws instead of counting as
// refused, so callers of isAllowed must expect std::invalid_argument.
TEST(Whitelist, UnparsableClientAddressThrows) {
   Whitelist whitelist("10.0.0.1");
   EXPECT_THROW(whitelist.isAllowed("not-an-address"), std::invalid_argument);
}

}
}
