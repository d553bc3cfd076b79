// Tests of faulting fresh memory in on a helper thread: the pages are resident once it finishes, what the
// owner wrote meanwhile stays, and small ranges are left to fault in as they are written.
#include "infra/util/BackgroundPrefault.hpp"

#include "infra/osdep/Memory.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace norda {
namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// Fresh anonymous pages, unmapped on every exit.
struct Mapping {
   explicit Mapping(uint64_t size) : size(size), bytes(static_cast<uint8_t*>(mapMemory(size))) {}
   ~Mapping() { unmapMemory(bytes, size); }
   Mapping(const Mapping&) = delete;
   Mapping& operator=(const Mapping&) = delete;

   uint64_t residentPages() const {
      std::vector<unsigned char> pages(size / osdep::getPageSize());
      EXPECT_EQ(::mincore(bytes, size, pages.data()), 0);
      return static_cast<uint64_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
   }
   uint64_t pageCount() const { return size / osdep::getPageSize(); }

   uint64_t size;
   uint8_t* bytes;
};

TEST(BackgroundPrefault, ALargeRangeIsResidentOnceFinishedAndKeepsWhatTheOwnerWrote) {
   Mapping first(8 * MiB), second(4 * MiB);
   ASSERT_EQ(first.residentPages(), 0u);
   BackgroundPrefault prefault;
   prefault.start(first.bytes, first.size);
   // The owner writes at once, beside the helper.
   std::memset(first.bytes, 0x6B, MiB);
   // The next range waits for the first one's helper.
   prefault.start(second.bytes, second.size);
   prefault.finish();
   EXPECT_EQ(first.residentPages(), first.pageCount());
   EXPECT_EQ(second.residentPages(), second.pageCount());
   EXPECT_TRUE(std::all_of(first.bytes, first.bytes + MiB, [](uint8_t b) { return b == 0x6B; }));
   EXPECT_TRUE(std::all_of(first.bytes + MiB, first.bytes + first.size, [](uint8_t b) { return b == 0; }));
   EXPECT_TRUE(std::all_of(second.bytes, second.bytes + second.size, [](uint8_t b) { return b == 0; }));
}

TEST(BackgroundPrefault, OnlyTheWholePagesOfTheRangeAndNoSmallRange) {
   struct Case {
      const char* name;
      uint64_t offset, size, resident;
   };
   uint64_t page = osdep::getPageSize();
   uint64_t pages = BackgroundPrefault::smallestRange / page;
   const Case cases[] = {{"below the smallest range", 0, BackgroundPrefault::smallestRange - page, 0},
      {"unaligned ends", 16, BackgroundPrefault::smallestRange + page, pages}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Mapping mapping(BackgroundPrefault::smallestRange * 2);
      {
         BackgroundPrefault prefault;
         prefault.start(mapping.bytes + c.offset, c.size);
         // Destruction waits for the helper.
      }
      EXPECT_EQ(mapping.residentPages(), c.resident);
   }
}

}
}
