// Tests of the strings of late-string scans: heap entries made into strings of the query, trimmed
// for character(n), converted from UTF-16, and made once per heap reference through the cache.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/LateStrings.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <iterator>
#include <random>

namespace norda::rvx {
namespace {

// A heap of length-prefixed entries (1-byte lengths, or wider for a heap of longer entries) and the reference of each entry.
struct Heap {
   // Chooses the width of every length prefix, for add as well as for the reader, so it has to be
   // set before the first entry is added.
   uint64_t longest = 255;
   std::vector<uint8_t> bytes;
   // Each reference is the byte offset of the entry's length prefix, neither an index nor the
   // offset of its text.
   std::vector<uint64_t> references;

   // The prefix is the leading bytes of the 64-bit length in memory, which on a little-endian host
   // are the low ones. An entry must not be longer than longest, or its length would not fit the
   // prefix.
   void add(const std::string& entry) {
      references.push_back(bytes.size());
      const uint64_t length = entry.size();
      const auto* prefix = reinterpret_cast<const uint8_t*>(&length);
      bytes.insert(bytes.end(), prefix, prefix + ValueHeap::prefixWidthFor(longest));
      bytes.insert(bytes.end(), entry.begin(), entry.end());
   }
   // The prefix counts bytes, not code units: three units are stored with length 6, in the byte
   // order of the host.
   void addUtf16(const std::u16string& entry) {
      std::string raw(entry.size() * 2, '\0');
      std::memcpy(raw.data(), entry.data(), raw.size());
      add(raw);
   }
   ValueHeap reader() const { return ValueHeap(std::make_shared<MemoryDataStream>(bytes), false, longest); }
};

class LateStringsTest : public testing::Test {
   protected:
   // Checks that the returned flag and the null marker of the string agree, and keeps null
   // (nullopt) apart from the empty string. The value is taken by reference, so a call passed as
   // the first argument has filled it before it is read here.
   std::optional<std::string> text(bool null, const RuntimeString& value) {
      EXPECT_EQ(null, value.isNullMarker());
      if (null) return std::nullopt;
      return std::string(value.data(), value.length());
   }

   // The order of these members matters: resources is built from the environment's transaction,
   // and allocator refers into resources.
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
};

TEST_F(LateStringsTest, MakeTheEntriesOfUtf8Heaps) {
   Heap heap;
   // With 1-byte prefixes the entries of 5, 35, 0 and 3 bytes start at offsets 0, 6, 42 and 43,
   // and the heap ends at 47.
   for (const char* entry : {"abc  ", "a value longer than twelve bytes   ", "", "   "}) heap.add(entry);
   ValueHeap reader = heap.reader();
   struct Case {
      uint64_t reference;
      bool trim;
      std::optional<std::string> expected;
   };
   // An entry of blanks alone is trimmed to the empty string, not to null. Null is expected for a
   // reference outside the heap: 47, the first offset past its end, and the largest 64-bit value,
   // where adding a prefix width would wrap around.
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
   // Five units, since the emoji is a surrogate pair; they become 2 + 3 + 4 + 1 = 10 bytes of
   // UTF-8, or 9 once the blank is trimmed.
   heap.addUtf16(u"é€😀 ");
   // A high surrogate followed by a letter instead of its low half. The hex escape ends at the y,
   // which is no hex digit.
   heap.addUtf16(u"x\xD800y");
   ValueHeap reader = heap.reader();
   RuntimeString out;
   EXPECT_EQ(text(LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[0], out, false, InvalidStringHandling::Reject), out),
      "é€😀 ");
   EXPECT_EQ(text(LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[0], out, true, InvalidStringHandling::Reject), out),
      "é€😀");
   EXPECT_EQ(text(LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[1], out, false, InvalidStringHandling::Correct), out),
      "x\uFFFDy");
   // The heap has 18 bytes, so reference 1000 gives null; even Reject raises no error for it.
   EXPECT_TRUE(LateStrings::lateMaterializeStringUTF16(allocator, reader, 1000, out, false, InvalidStringHandling::Reject));
   try {
      LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[1], out, false, InvalidStringHandling::Reject);
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22P02");
      EXPECT_STREQ(error.message.localized(), "invalid UTF-16 sequence");
   }
}

// UTF-16 entries of ASCII alone, of every length of code point, of surrogate pairs and of surrogates without their
// other half, short and long, and random mixes of them, convert as ICU's own conversion does, or are refused where
// it refuses them; U+0000 is refused (or replaced where the scan corrects text), as in UTF-8 text.
TEST_F(LateStringsTest, ConvertUtf16AsIcuDoes) {
   // The single units sit on both sides of the limits where UTF-8 grows from one byte to two
   // (0x7F, 0x80) and from two to three (0x7FF, 0x800). In the long entries the unit that is not
   // ASCII comes first or last, after or before a long run of ASCII.
   std::vector<std::u16string> entries = {u"", u"a", u"\x7F", u"\x80", u"\x7FF", u"\x800", u"\xFFFD", u"\xFFFF", u"abc \u00e9", u"\U0001F600",
      u"x\U0001F600y", u"\xD800", u"\xDC00", u"ab\xD800", u"\xDC00\xD800", u"\xD800\xD800\xDC00", std::u16string(100000, u'q'),
      std::u16string(70000, u'w') + u"\u00e9", u"\u00e9" + std::u16string(70000, u'w'), std::u16string(50000, u'e') + u"\xDBFF"};
   // The fixed seed gives the same entries on each run, so a failing index can be looked up again.
   std::mt19937 random(113);
   // 0xD7FF and 0xE000 are the neighbours of the surrogate range and valid alone. U+0000 is left
   // out because ICU converts it while the scan refuses it.
   const char16_t pool[] = {u'a', u'Z', u' ', u'~', 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
   for (int i = 0; i < 300; ++i) {
      std::u16string entry(random() % 40, u'a');
      // Mostly ASCII, as text usually is.
      for (char16_t& unit : entry) unit = random() % 4 ? static_cast<char16_t>(u'a' + random() % 26) : pool[random() % std::size(pool)];
      entries.push_back(entry);
   }
   Heap heap;
   // The largest entry takes 200000 bytes, too many for a 1-byte length.
   heap.longest = 1 << 20;
   for (const std::u16string& entry : entries) heap.addUtf16(entry);
   ValueHeap reader = heap.reader();
   for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(i);
      // Three bytes per unit is the worst case, as a pair needs only four for its two units, so
      // ICU never runs out of room. A result that fills the buffer exactly only sets a warning,
      // which U_SUCCESS accepts.
      std::string expected(entries[i].size() * 3, '\0');
      int32_t length = 0;
      UErrorCode status = U_ZERO_ERROR;
      u_strToUTF8(expected.data(), static_cast<int32_t>(expected.size()), &length, entries[i].data(), static_cast<int32_t>(entries[i].size()), &status);
      RuntimeString out;
      try {
         const bool null = LateStrings::lateMaterializeStringUTF16(allocator, reader, heap.references[i], out, false, InvalidStringHandling::Reject);
         ASSERT_TRUE(U_SUCCESS(status)) << "converted what ICU refuses";
         expected.resize(static_cast<size_t>(length));
         EXPECT_EQ(text(null, out), expected);
      } catch (const RuntimeException& error) {
         EXPECT_FALSE(U_SUCCESS(status)) << "refused what ICU converts";
         EXPECT_EQ(toString(error.state), "22P02");
      }
   }
   Heap zero;
   // The explicit length keeps the text from ending at the embedded zero.
   zero.addUtf16(std::u16string(u"a\0b", 3));
   ValueHeap zeroReader = zero.reader();
   RuntimeString out;
   try {
      LateStrings::lateMaterializeStringUTF16(allocator, zeroReader, zero.references[0], out, false, InvalidStringHandling::Reject);
      FAIL() << "U+0000 was converted";
   } catch (const RuntimeException& error) {
      // The state differs from the 22P02 of an unpaired surrogate.
      EXPECT_EQ(toString(error.state), "22021");
   }
   EXPECT_EQ(text(LateStrings::lateMaterializeStringUTF16(allocator, zeroReader, zero.references[0], out, false, InvalidStringHandling::Correct), out),
      "a\uFFFDb");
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
   // The pointer is only borrowed: made keeps owning the cache.
   auto* cache = dynamic_cast<StringCache*>(made.get());
   ASSERT_NE(cache, nullptr);
   RuntimeString first, again, null;
   EXPECT_FALSE(LateStrings::lateCacheStringUTF8(allocator, reader, *cache, heap.references[0], first, false));
   EXPECT_FALSE(LateStrings::lateCacheStringUTF8(allocator, reader, *cache, heap.references[0], again, false));
   // The second answer is the stored string itself, not a new copy.
   EXPECT_EQ(first.data(), again.data());
   EXPECT_EQ(text(false, again), "a value longer than twelve bytes");
   EXPECT_TRUE(LateStrings::lateCacheStringUTF8(allocator, reader, *cache, 999, null, false));
   // The same reference through the UTF-16 call finds the null already stored, so no further entry
   // is added.
   EXPECT_TRUE(LateStrings::lateCacheStringUTF16(allocator, reader, *cache, 999, null, false, InvalidStringHandling::Reject));
   EXPECT_TRUE(null.isNullMarker());
   // The keys are the references 0 and 999; the null result is stored too, and "short" was never
   // requested.
   EXPECT_EQ(cache->strings.size(), 2u);
   EXPECT_TRUE(cache->strings.at(999).isNullMarker());
}

}
}
