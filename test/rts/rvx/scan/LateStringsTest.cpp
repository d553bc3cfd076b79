// Tests of the strings of late-string scans: heap entries made into strings of the query, trimmed
// for character(n), converted from UTF-16, and made once per heap reference through the cache.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/LateStrings.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda::rvx {
namespace {

// A heap of length-prefixed entries (1-byte lengths) and the reference of each entry.
struct Heap {
   std::vector<uint8_t> bytes;
   std::vector<uint64_t> references;

   void add(const std::string& entry) {
      references.push_back(bytes.size());
      bytes.push_back(static_cast<uint8_t>(entry.size()));
      bytes.insert(bytes.end(), entry.begin(), entry.end());
   }
   void addUtf16(const std::u16string& entry) {
      std::string raw(entry.size() * 2, '\0');
      std::memcpy(raw.data(), entry.data(), raw.size());
      add(raw);
   }
   ValueHeap reader() const { return ValueHeap(std::make_shared<MemoryDataStream>(bytes), false, 255); }
};

class LateStringsTest : public testing::Test {
   protected:
   std::optional<std::string> text(bool null, const RuntimeString& value) {
      EXPECT_EQ(null, value.isNullMarker());
      if (null) return std::nullopt;
      return std::string(value.data(), value.length());
   }

   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
};

TEST_F(LateStringsTest, MakeTheEntriesOfUtf8Heaps) {
   Heap heap;
   for (const char* entry : {"abc  ", "a value longer than twelve bytes   ", "", "   "}) heap.add(entry);
   ValueHeap reader = heap.reader();
   struct Case {
      uint64_t reference;
      bool trim;
      std::optional<std::string> expected;
   };
   for (const Case& c : std::vector<Case>{{heap.references[0], false, "abc  "}, {heap.references[0], true, "abc"},
           {heap.references[1], true, "a value longer than twelve bytes"}, {heap.references[1], false, "a value longer than twelve bytes   "},
           {heap.references[2], false, ""}, {heap.references[3], true, ""}, {heap.bytes.size(), false, std::nullopt},
           {~0ull, true, std::nullopt}}) {
      RuntimeString out;
      bool null = LateStrings::lateMaterializeStringUTF8(allocator, reader, c.reference, out, c.trim);
      EXPECT_EQ(text(null, out), c.expected) << c.reference << " " << c.trim;
   }
}

TEST_F(LateStringsTest, ConvertTheEntriesOfUtf16Heaps) {
   Heap heap;
   heap.addUtf16(u"é€😀 ");
   heap.addUtf16(u"x\xD800y");
   ValueHeap reader = heap.reader();
   RuntimeString out;
   EXPECT_EQ(text(LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[0], out, false, InvalidStringHandling::Reject), out),
      "é€😀 ");
   EXPECT_EQ(text(LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[0], out, true, InvalidStringHandling::Reject), out),
      "é€😀");
   EXPECT_EQ(text(LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[1], out, false, InvalidStringHandling::Correct), out),
      "x\uFFFDy");
   EXPECT_TRUE(LateStrings::lateMaterializeStringUTF16(allocator, reader, 1000, out, false, InvalidStringHandling::Reject));
   try {
      LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[1], out, false, InvalidStringHandling::Reject);
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22P02");
      EXPECT_STREQ(error.message.localized(), "invalid UTF-16 sequence");
   }
}

TEST_F(LateStringsTest, MakeEachEntryOnceThroughTheCache) {
   Heap heap;
   heap.add("a value longer than twelve bytes");
   heap.add("short");
   ValueHeap reader = heap.reader();
   ColumnFormat format;
   EXPECT_EQ(LateStrings::initializeCache(format, resources), nullptr);
   format.heapCached = 1;
   std::unique_ptr<OutputCache> made = LateStrings::initializeCache(format, resources);
   auto* cache = dynamic_cast<StringCache*>(made.get());
   ASSERT_NE(cache, nullptr);
   RuntimeString first, again, null;
   EXPECT_FALSE(LateStrings::lateCacheStringUTF8(allocator, reader, *cache, heap.references[0], first, false));
   EXPECT_FALSE(LateStrings::lateCacheStringUTF8(allocator, reader, *cache, heap.references[0], again, false));
   // The second answer is the stored string itself, not a new copy.
   EXPECT_EQ(first.data(), again.data());
   EXPECT_EQ(text(false, again), "a value longer than twelve bytes");
   EXPECT_TRUE(LateStrings::lateCacheStringUTF8(allocator, reader, *cache, 999, null, false));
   EXPECT_TRUE(LateStrings::lateCacheStringUTF16(allocator, reader, *cache, 999, null, false, InvalidStringHandling::Reject));
   EXPECT_TRUE(null.isNullMarker());
   EXPECT_EQ(cache->strings.size(), 2u);
   EXPECT_TRUE(cache->strings.at(999).isNullMarker());
}

}
}
