// Tests of the string cells that table partitions keep: assignment copies long values into the region and gives
// the previous value back, also when the new value lies in the bytes of the old one.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

std::string textOf(RuntimeString value) { return {value.data(), value.length()}; }

TEST(StringCell, AValueInTheCellsOwnBytesIsCopiedBeforeTheyAreFreed) {
   // As x := substr(x, k) does: the new value is a piece of the old one, long or short.
   const std::string text = "a text that is long enough to live outside the cell";
   struct Case {
      uint32_t start, length;
   };
   test::RoleSession query{{"postgres"}};
   MemoryRegion& region = query.resources.memory;
   const uint64_t before = region.currentUsage() - region.debugGetCurrentFreelistSize();
   for (Case c : {Case{1, 50}, Case{0, 51}, Case{20, 31}, Case{45, 6}, Case{0, 0}}) {
      SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
      RuntimeString cell;
      RuntimeFunctions::assignString(cell, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), region);
      ASSERT_NE(cell.data(), text.data());
      RuntimeFunctions::assignString(cell, RuntimeString::view(cell.data() + c.start, c.length), region);
      EXPECT_EQ(textOf(cell), text.substr(c.start, c.length));
      RuntimeFunctions::resetString(cell, region);
      EXPECT_EQ(cell.length(), 0u);
   }
   // Every copy went back to the region.
   EXPECT_EQ(region.currentUsage() - region.debugGetCurrentFreelistSize(), before);
}

}
}
