// Tests of the capability table layout and of the network thread count.
#include "tools/nordad/Listings.hpp"

#include "infra/util/LeanStringStream.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/Setting.hpp"
#include "tools/nordad/ServerSettings.hpp"

#include <gtest/gtest.h>

#include <any>
#include <ostream>
#include <string>
#include <vector>

namespace server {
namespace {

// Returns an owning string, so the text outlives the local stream it was written to.
std::string listing(std::span<const Capability> table) {
   norda::LeanStringStream<512> out;
   writeCapabilityListing(out, table);
   return out.c_str();
}

TEST(CapabilityListing, ShowsTheBuiltInTable) {
   // The expected text covers the whole built-in table, so a new row, a longer name or a reworded
   // description must be matched here. In the second description "for" ends at character 60, which
   // is too early to break, so "an" still fits and the line ends at 63.
   EXPECT_EQ(listing(capabilityTable),
      "NAME                                      | VERSION | DESCRIPTION\n"
      "compressed_block_with_deleted_tuples      | 1       | Whether compressed blocks can hold deleted tuples.\n"
      "non_zero_checksum_seed                    | 1       | Whether to use the new CRC seed to avoid a zero checksum for an\n"
      "                                          |         | all-zero input.\n"
      "sort_datablock_dictionary_using_collation | 1       | Whether to sort string dictionaries in DataBlocks using their\n"
      "                                          |         | collation instead of binary format.\n");
}

// The hidden row's 29-character name still sets the column width. The input puts b before a, both
// of version 2, so the output shows ordering by version and then by name.
TEST(CapabilityListing, ExperimentalRowsAreHiddenButWidenTheNames) {
   const Capability table[] = {
      {"b", "second", 2},
      {"a_very_long_experimental_name", "hidden", experimentalDatabaseVersion},
      {"c", "first", 1},
      {"a", "also second", 2},
   };
   EXPECT_EQ(listing(table),
      "NAME                          | VERSION | DESCRIPTION\n"
      "c                             | 1       | first\n"
      "a                             | 2       | also second\n"
      "b                             | 2       | second\n");
}

TEST(CapabilityListing, DescriptionsBreakAtTheFirstBlankAfterSixtyCharacters) {
   // 61 characters then a blank: the blank as 62nd character ends the line.
   std::string first(61, 'x'), rest = "tail";
   std::string description = first + " " + rest;
   std::string exactly(60, 'y');
   // The other side of the limit: a blank straight after 60 characters does not break the line.
   std::string unbroken = exactly + " z";
   const Capability table[] = {{"n", description.c_str(), 1}, {"o", unbroken.c_str(), 1}};
   EXPECT_EQ(listing(table),
      "NAME | VERSION | DESCRIPTION\n"
      "n    | 1       | " + first + "\n"
      "     |         | tail\n"
      "o    | 1       | " + unbroken + "\n");
}

struct ThreadCase {
   // Becomes the test name's suffix, so it must be unique and hold only letters, digits and
   // underscores.
   const char* name;
   // Empty leaves the setting at its default.
   std::optional<norda::CoreCount> value;
   unsigned cores;
   unsigned expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ThreadCase.
void PrintTo(const ThreadCase& value, std::ostream* out) { *out << value.name; }

class NetworkThreads : public testing::TestWithParam<ThreadCase> {
   protected:
   // The setting outlives each test, so without the reset an explicit value would leak into a
   // default case run later.
   void TearDown() override { networkThreads.resetToDefault(); }
};

TEST_P(NetworkThreads, ResolveAgainstTheCores) {
   if (GetParam().value) networkThreads.setAnyValue(std::any(*GetParam().value));
   EXPECT_EQ(resolveNetworkThreads(GetParam().cores), GetParam().expected);
}

// Half of 3 cores is 1.5, which resolves to 2. The default gives 4 on 2 cores, yet an explicit 2
// or 0 is kept.
INSTANTIATE_TEST_SUITE_P(ServerSettings, NetworkThreads,
   testing::Values(ThreadCase{"DefaultOnTwoCoresIsFour", std::nullopt, 2, 4},
      ThreadCase{"DefaultOnSixteenCores", std::nullopt, 16, 16},
      ThreadCase{"ExplicitTwo", norda::CoreCount(norda::BoundedQuantity::absolute(2)), 16, 2},
      ThreadCase{"HalfOfThreeRoundsUp", norda::CoreCount(norda::BoundedQuantity::relative(0.5)), 3, 2},
      ThreadCase{"ExplicitZeroStays", norda::CoreCount(norda::BoundedQuantity::absolute(0)), 8, 0}),
   [](const auto& info) { return info.param.name; });

}
}
