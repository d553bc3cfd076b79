// Tests of the filters that evaluate a predicate once per heap reference: results against a naive
// filter that asks the predicate for every row, the number of predicate calls, null slots, the
// conversions, failures that leave nothing cached, and threads sharing one cache.
#include "infra/util/Data128.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/CachedFilters.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/rvx/NonResidentStream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace norda::rvx {
namespace {

// A heap of length-prefixed entries (1-byte lengths).
struct Heap {
   // The entries "a", "b  " and "c" take 2, 4 and 2 bytes, which puts their references at 0, 2 and
   // 6 in a heap of 8 bytes.
   std::vector<uint8_t> bytes;
   std::vector<uint64_t> references;

   explicit Heap(std::initializer_list<std::string> entries) {
      for (const std::string& entry : entries) {
         // Taken before the length is appended, so a reference points at the length byte and not
         // at the text.
         references.push_back(bytes.size());
         // The length has one byte, so an entry may have at most 255 bytes; a longer one would
         // wrap and damage the entries after it.
         bytes.push_back(static_cast<uint8_t>(entry.size()));
         bytes.insert(bytes.end(), entry.begin(), entry.end());
      }
   }
};

// Keeps the rows whose string equals wanted; counts its calls and the nulls it saw.
struct StringEquals : PredicateRecord {
   std::string wanted;
   // Atomic because the threads of the last test call one shared predicate at the same time.
   std::atomic<int> calls{0};
   std::atomic<int> nulls{0};
   bool fail = false;

   explicit StringEquals(std::string wanted) : PredicateRecord{&call}, wanted(std::move(wanted)) {}
   static bool call(uint64_t, uint64_t, bool null, const void* value, const PredicateRecord* record) {
      // The filter passes the record as const. Casting that away is valid only because the tests
      // declare their predicates as non-const objects.
      auto* self = const_cast<StringEquals*>(static_cast<const StringEquals*>(record));
      // Counted before the failure below, so a call that throws is included in the total.
      ++self->calls;
      if (self->fail) throw RuntimeException(makeSqlstate("22000"), LocalizedString("test", "predicate failed"));
      if (null) {
         ++self->nulls;
         return false;
      }
      auto* text = static_cast<const RuntimeString*>(value);
      return std::string(text->data(), text->length()) == self->wanted;
   }
};

// Packs the low bytes of each reference, which relies on a little-endian machine: 400 at width 4
// becomes 90 01 00 00 in hex. A reference must fit the width, or its high bytes are lost.
std::vector<uint8_t> referenceBytes(const std::vector<uint64_t>& references, uint32_t width) {
   std::vector<uint8_t> bytes(references.size() * width);
   for (size_t i = 0; i < references.size(); ++i) std::memcpy(&bytes[i * width], &references[i], width);
   return bytes;
}

class CachedFilters : public testing::Test {
   protected:
   // Declared before the resources, because they are built from its transaction and must be
   // destroyed before it.
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
};

TEST_F(CachedFilters, AskThePredicateOncePerReference) {
   Heap heap{"a", "b  ", "c"};
   // The longest value of 255 fits the one-byte lengths that the heap above writes.
   ValueHeap reader(std::make_shared<MemoryDataStream>(heap.bytes), false, 255);
   std::vector<uint64_t> references;
   // As 7 leaves 1 when divided by 3, the entries simply take turns: rows 0, 1 and 2 refer to "a",
   // "b  " and "c", and row 3 to "a" again.
   for (uint32_t row = 0; row < 1000; ++row) references.push_back(heap.references[row * 7 % 3]);
   struct Case {
      FilterConversion conversion;
      uint32_t width;
      bool nullSlot;
      const char* wanted;
   };
   for (const Case& c : {Case{FilterConversion::Utf8, 8, true, "b  "}, Case{FilterConversion::Utf8Trimmed, 4, false, "b"},
           Case{FilterConversion::CachedUtf8, 2, true, "a"}, Case{FilterConversion::CachedUtf8Trimmed, 1, false, "b"}}) {
      StringCache strings(resources.memory);
      std::vector<uint8_t> bytes = referenceBytes(references, c.width);
      FilterColumn column{bytes.data(), c.width, &reader, &strings};
      // One slot per heap byte and one more for null. With a null slot, reference r uses slot r +
      // 1, so the largest reference here, 6, lands in slot 7 of 0 to 8.
      std::vector<uint8_t> outcomes(heap.bytes.size() + 1, 0);
      StringEquals predicate(c.wanted);
      CachedFilter filter{c.conversion, c.nullSlot};
      // The naive answer: every row whose entry, trimmed as asked, is the wanted text.
      std::vector<uint32_t> expected;
      bool trim = c.conversion == FilterConversion::Utf8Trimmed || c.conversion == FilterConversion::CachedUtf8Trimmed;
      for (uint32_t row = 0; row < 1000; ++row) {
         auto entry = reader.GetValue(references[row]);
         std::string text(entry->begin(), entry->end());
         // For a text of spaces only the search returns npos, and npos + 1 wraps to 0, so the
         // whole text is erased.
         if (trim) text.erase(text.find_last_not_of(' ') + 1);
         if (text == c.wanted) expected.push_back(row);
      }
      // The second round reuses the outcomes of the first and must select the same rows without
      // asking the predicate again.
      for (int block = 0; block < 2; ++block) {
         std::vector<uint32_t> selection(1000);
         // A leftover value that the filter must overwrite; adding to it would show in the
         // comparison below.
         uint32_t count = 12345;
         uint32_t kept = filter.dense(allocator, column, 1000, selection.data(), count, 0, 0, predicate, {outcomes.data(), outcomes.size()},
            InvalidStringHandling::Reject);
         EXPECT_EQ(kept, count);
         selection.resize(kept);
         EXPECT_EQ(selection, expected) << c.wanted;
      }
      // Three distinct references mean three calls for the 2000 rows of both rounds.
      EXPECT_EQ(predicate.calls, 3) << c.wanted;
      // Narrowing keeps the incoming order and asks nothing more.
      std::vector<uint32_t> selection{999, 3, 4, 500, 1};
      uint32_t count = 5;
      filter.narrow(allocator, column, selection.data(), count, 0, 0, predicate, {outcomes.data(), outcomes.size()}, InvalidStringHandling::Reject);
      std::vector<uint32_t> narrowed;
      for (uint32_t row : {999u, 3u, 4u, 500u, 1u})
         if (std::find(expected.begin(), expected.end(), row) != expected.end()) narrowed.push_back(row);
      EXPECT_EQ(std::vector<uint32_t>(selection.begin(), selection.begin() + count), narrowed);
      EXPECT_EQ(predicate.calls, 3);
   }
}

TEST_F(CachedFilters, ShareOneNullSlotForReferencesPastTheHeap) {
   Heap heap{"a"};
   ValueHeap reader(std::make_shared<MemoryDataStream>(heap.bytes), false, 255);
   std::vector<uint8_t> bytes = referenceBytes({0, 50, 900, 0, 1000000}, 8);
   FilterColumn column{bytes.data(), 8, &reader, nullptr};
   std::vector<uint8_t> outcomes(heap.bytes.size() + 1, 0);
   StringEquals predicate("a");
   std::vector<uint32_t> selection(5);
   uint32_t count = 0;
   CachedFilter{FilterConversion::Utf8, true}.dense(allocator, column, 5, selection.data(), count, 0, 0, predicate,
      {outcomes.data(), outcomes.size()}, InvalidStringHandling::Reject);
   EXPECT_EQ(count, 2u);
   // One call for reference 0, which two rows share, and one for the null slot, which answers for
   // 50, 900 and 1000000 together.
   EXPECT_EQ(predicate.calls, 2);
   EXPECT_EQ(predicate.nulls, 1);
   // A slot of 0 has no answer yet, 1 means the row is dropped and 2 that it is kept. Slot 0
   // belongs to null, slot 1 to reference 0.
   EXPECT_EQ(outcomes[0], 1);
   EXPECT_EQ(outcomes[1], 2);
   // Without a null slot a reference past the cache is asked every time, never stored out of bounds.
   StringEquals plain("a");
   // The earlier answers must go: they were stored with the null slot in front, and a filled slot
   // would keep the predicate from being asked.
   std::fill(outcomes.begin(), outcomes.end(), 0);
   CachedFilter{FilterConversion::Utf8, false}.dense(allocator, column, 5, selection.data(), count, 0, 0, plain,
      {outcomes.data(), outcomes.size()}, InvalidStringHandling::Reject);
   EXPECT_EQ(count, 2u);
   // One call for the two rows of reference 0 and one for each of the three references past the
   // cache.
   EXPECT_EQ(plain.calls, 4);
   // No rows: nothing is asked, the count becomes 0.
   count = 7;
   CachedFilter nullSlots{FilterConversion::Utf8, true};
   EXPECT_EQ(nullSlots.dense(allocator, column, 0, selection.data(), count, 0, 0, plain, {outcomes.data(), outcomes.size()},
                InvalidStringHandling::Reject),
      0u);
   EXPECT_EQ(count, 0u);
}

// Hands the predicate's view of a character(1) or interval value to the test.
struct Capture : PredicateRecord {
   std::vector<std::pair<bool, data128_t>> seen;
   Capture() : PredicateRecord{&call} {}
   static bool call(uint64_t, uint64_t, bool null, const void* value, const PredicateRecord* record) {
      auto* self = const_cast<Capture*>(static_cast<const Capture*>(record));
      data128_t copy{};
      // Copies 16 bytes whatever the conversion and even for null, so the value must point at that
      // many readable bytes.
      std::memcpy(&copy, value, sizeof(copy));
      self->seen.push_back({null, copy});
      return !null;
   }
};

TEST_F(CachedFilters, ConvertCharactersAndIntervals) {
   Heap heap{"x", "1 day"};
   ValueHeap reader(std::make_shared<MemoryDataStream>(heap.bytes), false, 255);
   // The heap has 8 bytes, so the second row's reference, 400, lies past its end.
   std::vector<uint8_t> bytes = referenceBytes({heap.references[0], 400}, 4);
   FilterColumn column{bytes.data(), 4, &reader, nullptr};
   std::vector<uint8_t> outcomes(heap.bytes.size() + 1, 0);
   std::vector<uint32_t> selection(2);
   uint32_t count = 0;
   struct Case {
      bool nullSlot;
      bool pastTheHeapIsNull;
   };
   // With a null slot the predicate sees the row past the heap as null; without one it is called
   // with a value that is not null.
   for (const Case& c : {Case{true, true}, Case{false, false}}) {
      // Outcomes kept from the previous case would answer the rows, and the capture would see no
      // call.
      std::fill(outcomes.begin(), outcomes.end(), 0);
      Capture capture;
      CachedFilter{FilterConversion::Char1, c.nullSlot}.dense(allocator, column, 2, selection.data(), count, 0, 0, capture,
         {outcomes.data(), outcomes.size()}, InvalidStringHandling::Reject);
      ASSERT_EQ(capture.seen.size(), 2u);
      uint32_t x;
      // A character(1) value is compared by its first 4 bytes only; the rest of the copied 16 are
      // not checked.
      std::memcpy(&x, &capture.seen[0].second, 4);
      EXPECT_FALSE(capture.seen[0].first);
      EXPECT_EQ(x, StringRuntime::inputChar1Raw(&allocator, Type(), "x", 1));
      EXPECT_EQ(capture.seen[1].first, c.pastTheHeapIsNull);
   }
   bytes = referenceBytes({heap.references[1]}, 4);
   // Assigning the new bytes may have moved the buffer, so the column has to be pointed at it
   // again.
   column.references = bytes.data();
   std::fill(outcomes.begin(), outcomes.end(), 0);
   Capture capture;
   CachedFilter{FilterConversion::Interval, true}.dense(allocator, column, 1, selection.data(), count, 0, 0, capture,
      {outcomes.data(), outcomes.size()}, InvalidStringHandling::Reject);
   ASSERT_EQ(capture.seen.size(), 1u);
   data128_t day = DateTimeCalls::inputInterval(&allocator, Type(TypeTag::Interval, true), RuntimeString("1 day", 5));
   EXPECT_EQ(std::memcmp(&capture.seen[0].second, &day, sizeof(day)), 0);
}

TEST_F(CachedFilters, CacheNothingWhenThePredicateFails) {
   Heap heap{"a"};
   ValueHeap reader(std::make_shared<MemoryDataStream>(heap.bytes), false, 255);
   std::vector<uint8_t> bytes = referenceBytes({0, 0}, 4);
   FilterColumn column{bytes.data(), 4, &reader, nullptr};
   std::vector<uint8_t> outcomes(heap.bytes.size() + 1, 0);
   StringEquals predicate("a");
   predicate.fail = true;
   std::vector<uint32_t> selection(2);
   uint32_t count = 9;
   CachedFilter filter{FilterConversion::Utf8, true};
   EXPECT_THROW(filter.dense(allocator, column, 2, selection.data(), count, 0, 0, predicate, {outcomes.data(), outcomes.size()},
                   InvalidStringHandling::Reject),
      RuntimeException);
   EXPECT_EQ(count, 9u);
   // No slot may be marked before the predicate has returned; otherwise the retry below would take
   // an answer that was never given.
   EXPECT_EQ(outcomes, std::vector<uint8_t>(outcomes.size(), 0));
   predicate.fail = false;
   EXPECT_EQ(filter.dense(allocator, column, 2, selection.data(), count, 0, 0, predicate, {outcomes.data(), outcomes.size()},
                InvalidStringHandling::Reject),
      2u);
   // The failed call and one successful call; the second row of the retry is answered from the
   // cache.
   EXPECT_EQ(predicate.calls, 2);
}

TEST_F(CachedFilters, RefuseAHeapThatIsNoLongerResident) {
   Heap heap{"a", "b"};
   ValueHeap reader(std::make_shared<test::NonResidentStream>(heap.bytes), false, 255);
   std::vector<uint8_t> bytes = referenceBytes({0}, 4);
   FilterColumn column{bytes.data(), 4, &reader, nullptr};
   std::vector<uint8_t> outcomes(heap.bytes.size() + 1, 0);
   StringEquals predicate("a");
   std::vector<uint32_t> selection(1);
   uint32_t count = 0;
   try {
      CachedFilter{FilterConversion::Utf8, true}.dense(allocator, column, 1, selection.data(), count, 0, 0, predicate,
         {outcomes.data(), outcomes.size()}, InvalidStringHandling::Reject);
      // Reached only if nothing was thrown. FAIL records the failure and returns, so the handler
      // below does not see it.
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
      EXPECT_STREQ(error.message.localized(), "A `FastHeap` object is no longer accessible.");
   }
}

TEST_F(CachedFilters, ThreadsShareOneCache) {
   Heap heap{"a", "b", "c", "d"};
   ValueHeap reader(std::make_shared<MemoryDataStream>(heap.bytes), false, 255);
   std::vector<uint64_t> references;
   // The factor leaves 1 when divided by 4 and wrapping at 32 bits keeps that remainder, so the
   // entry is row % 4 and each of the four gets 1024 rows.
   for (uint32_t row = 0; row < 4096; ++row) references.push_back(heap.references[(row * 2654435761u) % 4]);
   std::vector<uint8_t> bytes = referenceBytes(references, 8);
   std::vector<uint8_t> outcomes(heap.bytes.size() + 1, 0);
   StringEquals predicate("c");
   // Sized before the threads start, so each writes to its own vector and count and nothing is
   // reallocated under them.
   std::vector<std::vector<uint32_t>> results(4, std::vector<uint32_t>(4096));
   std::vector<uint32_t> counts(4);
   {
      // The threads join when this vector goes out of scope, so the results are complete before
      // they are read below.
      std::vector<std::jthread> threads;
      for (size_t t = 0; t < results.size(); ++t) {
         // The index is captured by value, because the loop changes its own copy while the thread
         // runs.
         threads.emplace_back([&, t] {
            // Each thread's own reader: heaps are used by one thread at a time.
            ValueHeap own(std::make_shared<MemoryDataStream>(heap.bytes), false, 255);
            FilterColumn column{bytes.data(), 8, &own, nullptr};
            StringAllocator strings(resources);
            CachedFilter{FilterConversion::Utf8, true}.dense(strings, column, 4096, results[t].data(), counts[t], 0, 0, predicate,
               {outcomes.data(), outcomes.size()}, InvalidStringHandling::Reject);
         });
      }
   }
   std::vector<uint32_t> expected;
   for (uint32_t row = 0; row < 4096; ++row)
      if (references[row] == heap.references[2]) expected.push_back(row);
   for (size_t t = 0; t < results.size(); ++t) EXPECT_EQ(std::vector<uint32_t>(results[t].begin(), results[t].begin() + counts[t]), expected);
   // Each of the four references has to be asked at least once. Threads that miss the same slot
   // together may each ask, which gives at most 4 threads times 4 references, or 16 calls.
   EXPECT_GE(predicate.calls, 4);
   EXPECT_LE(predicate.calls, 16);
}

}
}
