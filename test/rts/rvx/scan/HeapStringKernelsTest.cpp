// Tests of the heap text kernels against a naive decoding of the same heap bytes: every conversion of UTF-8 and UTF-16
// text, prefix width, token width, in-place and lookup path, nullable or not, in each role (materialise all or selected
// rows, filter all or selected rows); empty, inline-sized and long entries, tokens that name no whole entry, invalid
// UTF-8 and UTF-16, and the restriction cache shared by the rows of a token.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/HeapStringKernels.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/rvx/NonResidentStream.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norda::rvx {
namespace {

using C = HeapConversion;
using P = AccessPath;

bool isUtf16(C conversion) { return conversion == C::FromUTF16 || conversion == C::FromUTF16Trimmed; }
bool isTrimmed(C conversion) { return conversion == C::InPlaceTrimmed || conversion == C::CopiedTrimmed || conversion == C::FromUTF16Trimmed; }

// The longest value a heap of each prefix width is declared for, as the writer declares it.
uint64_t longestFor(uint32_t prefixWidth) {
   switch (prefixWidth) {
      case 1: return 255;
      case 2: return 65535;
      case 4: return 1u << 20;
      default: return 1ull << 33;
   }
}

// Well-formed UTF-8 by the definition of the encoding, byte by byte.
bool naiveValidUtf8(const std::string& text) {
   for (size_t i = 0; i < text.size();) {
      const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
      const uint8_t lead = byte(i);
      size_t extra;
      uint32_t code, least;
      if (lead < 0x80) extra = 0, code = lead, least = 0;
      else if ((lead & 0xE0) == 0xC0) extra = 1, code = lead & 0x1F, least = 0x80;
      else if ((lead & 0xF0) == 0xE0) extra = 2, code = lead & 0x0F, least = 0x800;
      else if ((lead & 0xF8) == 0xF0) extra = 3, code = lead & 0x07, least = 0x10000;
      else return false;
      if (extra && i + extra >= text.size()) return false;
      for (size_t k = 1; k <= extra; ++k) {
         if ((byte(i + k) & 0xC0) != 0x80) return false;
         code = code << 6 | (byte(i + k) & 0x3F);
      }
      if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0) return false;
      i += extra + 1;
   }
   return true;
}

void appendUtf8(std::string& out, uint32_t code) {
   if (code < 0x80) out += static_cast<char>(code);
   else if (code < 0x800) out += static_cast<char>(0xC0 | code >> 6), out += static_cast<char>(0x80 | (code & 0x3F));
   else if (code < 0x10000)
      out += static_cast<char>(0xE0 | code >> 12), out += static_cast<char>(0x80 | (code >> 6 & 0x3F)), out += static_cast<char>(0x80 | (code & 0x3F));
   else
      out += static_cast<char>(0xF0 | code >> 18), out += static_cast<char>(0x80 | (code >> 12 & 0x3F)),
         out += static_cast<char>(0x80 | (code >> 6 & 0x3F)), out += static_cast<char>(0x80 | (code & 0x3F));
}

// The naive outcome of one entry's text: the value, or the SQL state of its error.
struct Outcome {
   bool null = false;
   std::string text;
   std::string error;
};

// UTF-16 units (an odd last byte ignored) decoded pair by pair; lone surrogates and U+0000 refused (22P02, 22021) or,
// corrected, U+FFFD.
Outcome naiveUtf16(const std::string& bytes, bool correct) {
   std::vector<uint16_t> units(bytes.size() / 2);
   std::memcpy(units.data(), bytes.data(), units.size() * 2);
   Outcome out;
   bool lone = false, zero = false;
   for (size_t i = 0; i < units.size(); ++i) {
      uint32_t code = units[i];
      if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
         code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
      } else if (code >= 0xD800 && code <= 0xDFFF) {
         lone = true;
         code = 0xFFFD;
      } else if (code == 0) {
         zero = true;
         code = 0xFFFD;
      }
      appendUtf8(out.text, code);
   }
   if (!correct && zero) out.error = "22021";
   else if (!correct && lone) out.error = "22P02";
   return out;
}

Outcome naiveValue(C conversion, const std::string& bytes, bool correct) {
   Outcome out = isUtf16(conversion) ? naiveUtf16(bytes, correct) : Outcome{false, bytes, naiveValidUtf8(bytes) ? "" : "22021"};
   if (isTrimmed(conversion))
      while (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
   return out;
}

uint64_t truncated(uint64_t bits, uint32_t width) { return width == 8 ? bits : bits & ((1ull << (8 * width)) - 1); }

// A heap of the entries, the tokens of its rows and what a naive reading of each token gives.
struct TextColumn {
   HeapStringForm form;
   std::vector<uint8_t> heapBytes;
   std::shared_ptr<ValueHeap> heap;
   std::vector<uint8_t> tokenBytes;
   std::vector<uint64_t> tokens;

   TextColumn(const HeapStringForm& form, const std::vector<std::string>& entries, bool resident, bool withDamagedTokens) : form(form) {
      std::vector<uint64_t> offsets;
      for (const std::string& entry : entries) {
         offsets.push_back(heapBytes.size());
         append(heapBytes, entry.size(), form.prefixWidth);
         heapBytes.insert(heapBytes.end(), entry.begin(), entry.end());
      }
      const uint64_t longest = longestFor(form.prefixWidth);
      std::shared_ptr<DataStream> stream = resident ? std::shared_ptr<DataStream>(std::make_shared<MemoryDataStream>(heapBytes))
                                                    : std::make_shared<test::NonResidentStream>(heapBytes);
      heap = std::make_shared<ValueHeap>(stream, false, longest);
      // Each entry's token, then the same again reversed.
      std::vector<uint64_t> wanted = offsets;
      wanted.insert(wanted.end(), offsets.rbegin(), offsets.rend());
      if (withDamagedTokens) {
         const uint64_t size = heapBytes.size();
         // Past the heap, inside the last prefix or entry, and every bit set.
         for (uint64_t t : {size, size + 1, size - 1, uint64_t{~0ull}}) wanted.push_back(t);
      }
      for (uint64_t t : wanted) {
         if (truncated(t, form.tokenWidth) != t) continue;
         append(tokenBytes, t, form.tokenWidth);
         tokens.push_back(t);
      }
   }

   static void append(std::vector<uint8_t>& out, uint64_t bits, uint32_t width) {
      const auto* at = reinterpret_cast<const uint8_t*>(&bits);
      out.insert(out.end(), at, at + width);
   }

   // The entry a token names, by the rule of the heap: its prefix and bytes inside the heap; offset 255 names one only
   // where the first entry ends before it.
   std::optional<std::string> entryOf(uint64_t token) const {
      const unsigned __int128 size = heapBytes.size();
      const uint32_t width = ValueHeap::prefixWidthFor(longestFor(form.prefixWidth));
      if (token >= size || token + width > size) return std::nullopt;
      uint64_t length = 0;
      for (uint32_t k = 0; k < width; ++k) length |= uint64_t{heapBytes[token + k]} << (8 * k);
      if (token + width + static_cast<unsigned __int128>(length) > size) return std::nullopt;
      if (token == 255) {
         const std::optional<std::string> first = entryOf(0);
         if (!first || first->size() + width >= 256) return std::nullopt;
      }
      return std::string(heapBytes.begin() + static_cast<ptrdiff_t>(token + width), heapBytes.begin() + static_cast<ptrdiff_t>(token + width + length));
   }

   Outcome naive(uint64_t token, bool correct) const {
      const std::optional<std::string> entry = entryOf(token);
      if (!entry) return form.nullable ? Outcome{true, "", ""} : Outcome{false, "", "XX001"};
      return naiveValue(form.conversion, *entry, correct);
   }

   KernelInput input(StringAllocator& strings, bool correct) const {
      KernelInput in;
      in.window.data = tokenBytes.data();
      in.window.heap = heap.get();
      in.window.width = form.tokenWidth;
      in.window.count = static_cast<uint32_t>(tokens.size());
      in.file = "test.rvx";
      in.column = "c";
      in.strings = &strings;
      in.correctText = correct;
      return in;
   }
};

// The restriction of the tests: keeps NULLs and the strings of odd length; counts its calls per value.
struct Restriction {
   LambdaHolder holder;
   std::mutex guard;
   std::map<std::string, int> calls;

   Restriction() { holder.entry.store(reinterpret_cast<const void*>(&call)); }

   static bool call(void* queryState, void*, bool null, const void* value, const LambdaHolder*) {
      auto* self = static_cast<Restriction*>(queryState);
      RuntimeString text;
      std::memcpy(static_cast<void*>(&text), value, sizeof text);
      if (null) {
         EXPECT_EQ(text.words[0] | text.words[1], 0u);
      }
      const std::string seen = null ? std::string("NULL") : std::string(text.data(), text.length());
      {
         std::lock_guard lock(self->guard);
         ++self->calls[seen];
      }
      return null || keeps(seen);
   }
   static bool keeps(const std::string& text) { return text.size() % 2 == 1; }
   FilterCall filterCall(PredicateCache cache = {}) {
      FilterCall c;
      c.queryState = this;
      c.restriction = ScanRestriction(Lambda(&holder));
      c.cache = cache;
      return c;
   }
};

std::string describe(const HeapStringForm& f) {
   static const char* conversions[] = {"in place", "in place trimmed", "char1", "copied", "copied trimmed", "UTF-16", "UTF-16 trimmed", "interval"};
   return std::string(conversions[static_cast<int>(f.conversion)]) + (f.path == P::FastHeap ? ", resident heap" : ", lookup") + ", prefix " +
      std::to_string(f.prefixWidth) + ", token " + std::to_string(f.tokenWidth) + (f.nullable ? ", nullable" : ", not null");
}

std::string errorOf(const std::function<void()>& run) {
   try {
      run();
   } catch (const RuntimeException& error) {
      return toString(error.state);
   }
   return "";
}

std::string utf16Bytes(const std::u16string& units) {
   std::string raw(units.size() * 2, '\0');
   std::memcpy(raw.data(), units.data(), raw.size());
   return raw;
}

// Entries that read without error: empty, spaces only, the inline limit and one past it, multi-byte text, and a long
// entry that needs a prefix of 2 bytes where the heap has one.
std::vector<std::string> cleanEntries(C conversion, uint32_t prefixWidth) {
   std::vector<std::string> texts = {"", "a", "ab  ", "   ", "twelve bytes", "thirteen byte", "\u00dcber-3", "\U0001F600 x "};
   texts.push_back(std::string(prefixWidth == 1 ? 200 : 70000, 'L') + " ");
   if (!isUtf16(conversion)) return texts;
   std::vector<std::string> entries;
   for (const std::string& text : texts) {
      std::u16string units;
      // The test's own texts: ASCII, Latin-1 and one emoji, as UTF-16.
      for (size_t i = 0; i < text.size();) {
         const auto lead = static_cast<uint8_t>(text[i]);
         if (lead < 0x80) units += static_cast<char16_t>(lead), i += 1;
         else if (lead < 0xE0) units += static_cast<char16_t>((lead & 0x1F) << 6 | (text[i + 1] & 0x3F)), i += 2;
         else units += u"\U0001F600", i += 4;
      }
      entries.push_back(utf16Bytes(units));
   }
   return entries;
}

struct Roles {
   StringAllocator& strings;

   // Runs the four roles and compares every produced row with the naive reading.
   void check(const HeapStringForm& form, const KernelSet& set, const TextColumn& column, bool correct) {
      const KernelInput input = column.input(strings, correct);
      const auto n = static_cast<uint32_t>(column.tokens.size());
      std::vector<Outcome> expected;
      for (uint64_t t : column.tokens) expected.push_back(column.naive(t, correct));
      std::vector<data128_t> data(n, data128_t{7, 7});
      std::vector<uint8_t> nulls(n, 0xAA);
      const KernelOutput output{data.data(), nulls.data()};
      auto compare = [&](uint32_t j, uint32_t row) {
         SCOPED_TRACE("row " + std::to_string(row));
         if (form.nullable) {
            EXPECT_EQ(nulls[j], expected[row].null);
         } else {
            EXPECT_EQ(nulls[j], 0xAA);
         }
         RuntimeString text;
         std::memcpy(static_cast<void*>(&text), &data[j], sizeof text);
         if (expected[row].null) {
            EXPECT_EQ(data[j].low | data[j].high, 0u);
            return;
         }
         EXPECT_EQ(std::string(text.data(), text.length()), expected[row].text);
         // Long values point into the resident heap only where they are referenced in place.
         if (!text.isInline()) {
            const auto* at = reinterpret_cast<const uint8_t*>(text.data());
            const DataStream& stream = *column.heap->GetStream();
            const bool intoHeap = at >= stream.GetInputUnchecked(0) && at < stream.GetInputUnchecked(0) + stream.GetSize();
            EXPECT_EQ(intoHeap, form.path == P::FastHeap && (form.conversion == C::InPlace || form.conversion == C::InPlaceTrimmed));
         }
      };
      set.materializeAll(input, n, nullptr, n, output);
      for (uint32_t i = 0; i < n; ++i) compare(i, i);
      std::vector<uint32_t> odd;
      for (uint32_t i = 1; i < n; i += 2) odd.push_back(i);
      set.materializeSelected(input, n, odd.data(), static_cast<uint32_t>(odd.size()), output);
      for (uint32_t j = 0; j < odd.size(); ++j) compare(j, odd[j]);

      // Filters: all rows through a cache of one slot per heap byte (one more for NULLs), then the even rows.
      const uint64_t heapSize = column.heapBytes.size();
      std::vector<uint8_t> cacheBytes(heapSize + 1, 0);
      const PredicateCache cache{cacheBytes.data(), heapSize + (form.nullable ? 1 : 0)};
      auto keeps = [&](uint32_t row) { return expected[row].null || Restriction::keeps(expected[row].text); };
      Restriction restriction;
      std::vector<uint32_t> selection(n, 0xFFFFFFFF);
      uint32_t count = 12345;
      set.filterAll(input, n, selection.data(), count, restriction.filterCall(cache));
      std::vector<uint32_t> wanted;
      for (uint32_t i = 0; i < n; ++i)
         if (keeps(i)) wanted.push_back(i);
      EXPECT_EQ(std::vector<uint32_t>(selection.begin(), selection.begin() + count), wanted);
      // Once per token that names an entry, once for all tokens at or past the heap's end.
      std::map<uint64_t, bool> slots;
      for (uint64_t t : column.tokens) slots[t < heapSize ? t + 1 : 0] = true;
      int calls = 0;
      for (const auto& [value, times] : restriction.calls) calls += times;
      EXPECT_EQ(calls, static_cast<int>(slots.size()));
      std::vector<uint32_t> even;
      wanted.clear();
      for (uint32_t i = 0; i < n; i += 2) {
         even.push_back(i);
         if (keeps(i)) wanted.push_back(i);
      }
      count = static_cast<uint32_t>(even.size());
      Restriction uncached;
      set.filterSelected(input, 0, even.data(), count, uncached.filterCall());
      EXPECT_EQ(std::vector<uint32_t>(even.begin(), even.begin() + count), wanted);
   }
};

std::vector<HeapStringForm> allForms() {
   std::vector<HeapStringForm> forms;
   for (C conversion : {C::InPlace, C::InPlaceTrimmed, C::Copied, C::CopiedTrimmed, C::FromUTF16, C::FromUTF16Trimmed})
      for (P path : {P::FastHeap, P::SlowHeap})
         for (uint32_t prefix : {1u, 2u, 4u, 8u})
            for (uint32_t token : {1u, 2u, 4u, 8u})
               for (bool nullable : {false, true}) forms.push_back({conversion, path, prefix, token, nullable});
   return forms;
}

class HeapStringKernelsTest : public testing::Test {
   protected:
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   Roles roles{resources.stringAllocator};
};

TEST_F(HeapStringKernelsTest, EveryFormReadsAsTheNaiveDecoding) {
   for (const HeapStringForm& form : allForms()) {
      SCOPED_TRACE(describe(form));
      const KernelSet* set = heapStringKernelSet(form);
      ASSERT_NE(set, nullptr);
      const std::vector<std::string> entries = cleanEntries(form.conversion, form.prefixWidth);
      // Damaged tokens are NULL in a nullable column, and XX001 otherwise.
      const TextColumn column(form, entries, true, form.nullable);
      roles.check(form, *set, column, false);
      if (!form.nullable) {
         // The first error of the rows in order; narrow tokens cannot name the offsets past a long heap.
         const TextColumn damaged(form, entries, true, true);
         std::string first;
         for (uint64_t t : damaged.tokens)
            if (first.empty()) first = damaged.naive(t, false).error;
         const KernelInput input = damaged.input(resources.stringAllocator, false);
         const auto n = static_cast<uint32_t>(damaged.tokens.size());
         std::vector<data128_t> data(n);
         std::vector<uint8_t> nulls(n);
         EXPECT_EQ(errorOf([&] { set->materializeAll(input, n, nullptr, n, {data.data(), nulls.data()}); }), first);
         Restriction restriction;
         std::vector<uint32_t> selection(n);
         uint32_t count = 0;
         EXPECT_EQ(errorOf([&] { set->filterAll(input, n, selection.data(), count, restriction.filterCall()); }), first);
         if (form.tokenWidth == 8 || damaged.heapBytes.size() + 1 < (1ull << (8 * form.tokenWidth))) {
            EXPECT_EQ(first, "XX001");
         }
      }
   }
}

TEST_F(HeapStringKernelsTest, InvalidTextIsRefusedOrCorrected) {
   struct Case {
      C conversion;
      std::string entry;
   };
   const Case cases[] = {
      {C::Copied, "ab\xff"},
      {C::InPlace, "caf\xc3"},
      {C::InPlaceTrimmed, "overlong \xc0\xaf and long enough"},
      {C::CopiedTrimmed, "surrogate \xed\xa0\x80  "},
      {C::FromUTF16, utf16Bytes(u"lone \xD800 high")},
      {C::FromUTF16Trimmed, utf16Bytes(u"lone low \xDC00  ")},
      {C::FromUTF16, utf16Bytes(std::u16string(u"nul ") + char16_t{0} + u" inside")},
   };
   for (const Case& c : cases)
      for (P path : {P::FastHeap, P::SlowHeap})
         for (bool nullable : {false, true}) {
            const HeapStringForm form{c.conversion, path, 1, 2, nullable};
            SCOPED_TRACE(describe(form) + " over " + c.entry);
            const KernelSet* set = heapStringKernelSet(form);
            ASSERT_NE(set, nullptr);
            const TextColumn column(form, {"fine", c.entry}, true, false);
            const Outcome refused = column.naive(column.tokens[1], false);
            ASSERT_NE(refused.error, "");
            const KernelInput input = column.input(resources.stringAllocator, false);
            std::vector<data128_t> data(4);
            std::vector<uint8_t> nulls(4);
            EXPECT_EQ(errorOf([&] { set->materializeAll(input, 4, nullptr, 4, {data.data(), nulls.data()}); }), refused.error);
            Restriction restriction;
            std::vector<uint32_t> selection(4);
            uint32_t count = 0;
            EXPECT_EQ(errorOf([&] { set->filterAll(input, 4, selection.data(), count, restriction.filterCall()); }), refused.error);
            // UTF-16 is corrected to U+FFFD, as the naive decoding does; UTF-8 is corrected by the engine's own rule.
            if (isUtf16(c.conversion)) roles.check(form, *set, column, true);
         }
}

TEST_F(HeapStringKernelsTest, TheFormFollowsTheSettingAndTheHeapsResidence) {
   struct Case {
      P chosen;
      bool resident;
      P expected;
   };
   for (C conversion : {C::InPlace, C::Copied, C::FromUTF16Trimmed, C::ParseInterval})
      for (const Case& c : {Case{P::FastHeap, true, P::FastHeap}, Case{P::FastHeap, false, P::SlowHeap}, Case{P::SlowHeap, true, P::SlowHeap}}) {
         const TextColumn column({conversion, c.chosen, 2, 4, true}, {"x"}, c.resident, false);
         KernelMember member;
         member.family = ScanFamily::Text;
         member.path = c.chosen;
         member.referenceWidth = 4;
         member.conversion = conversion;
         member.nullable = true;
         const std::optional<HeapStringForm> form = heapStringFormOf(member, *column.heap);
         ASSERT_TRUE(form);
         EXPECT_EQ(form->path, c.expected);
         EXPECT_EQ(form->tokenWidth, 4u);
         // The prefix width is the heap's own on the in-place path.
         if (form->path == P::FastHeap) {
            EXPECT_EQ(form->prefixWidth, 2u);
         }
         EXPECT_NE(heapStringKernelSet(*form), nullptr);
      }
   KernelMember numbers;
   numbers.family = ScanFamily::Integer;
   numbers.path = P::FastHeap;
   const TextColumn column({C::Copied, P::FastHeap, 1, 1, true}, {"x"}, true, false);
   EXPECT_FALSE(heapStringFormOf(numbers, *column.heap));
}

// A heap that is no longer resident is refused by the in-place kernels (XX000) and read alike through the lookup.
TEST_F(HeapStringKernelsTest, TheLookupReadsAHeapThatIsNotResidentAlike) {
   const std::vector<std::string> entries = cleanEntries(C::Copied, 2);
   for (bool nullable : {false, true}) {
      const HeapStringForm inPlace{C::Copied, P::FastHeap, 2, 4, nullable};
      const HeapStringForm lookup{C::Copied, P::SlowHeap, 2, 4, nullable};
      const TextColumn column(inPlace, entries, false, nullable);
      const KernelInput input = column.input(resources.stringAllocator, false);
      const auto n = static_cast<uint32_t>(column.tokens.size());
      std::vector<data128_t> data(n);
      std::vector<uint8_t> nulls(n);
      EXPECT_EQ(errorOf([&] { heapStringKernelSet(inPlace)->materializeAll(input, n, nullptr, n, {data.data(), nulls.data()}); }), "XX000");
      const TextColumn slow(lookup, entries, false, nullable);
      roles.check(lookup, *heapStringKernelSet(lookup), slow, false);
   }
}

// The rows of one morsel's selection: output row j holds the value of selected row j, NULL rows of a nullable set
// flagged, and a selection of no rows writes nothing.
TEST_F(HeapStringKernelsTest, SelectedRowsLandInOrder) {
   const HeapStringForm form{C::InPlaceTrimmed, P::FastHeap, 1, 1, true};
   const TextColumn column(form, {"twelve bytes", "thirteen byte", "", "x  "}, true, true);
   const KernelInput input = column.input(resources.stringAllocator, false);
   const KernelSet& set = *heapStringKernelSet(form);
   const auto n = static_cast<uint32_t>(column.tokens.size());
   std::vector<data128_t> data(n, data128_t{7, 7});
   std::vector<uint8_t> nulls(n, 0xAA);
   const std::vector<uint32_t> none;
   set.materializeSelected(input, n, none.data(), 0, {data.data(), nulls.data()});
   EXPECT_EQ(nulls[0], 0xAA);
   EXPECT_EQ(data[0].low, 7u);
   // Rows 1 and 8: "thirteen byte" and the first damaged token.
   const std::vector<uint32_t> picked = {1, 8};
   set.materializeSelected(input, n, picked.data(), 2, {data.data(), nulls.data()});
   RuntimeString text;
   std::memcpy(static_cast<void*>(&text), &data[0], sizeof text);
   EXPECT_EQ(std::string(text.data(), text.length()), "thirteen byte");
   EXPECT_EQ(nulls[0], 0);
   EXPECT_EQ(nulls[1], 1);
   EXPECT_EQ(data[1].low | data[1].high, 0u);
   EXPECT_EQ(nulls[2], 0xAA);
}

// A cache kept by key asks once per entry however the offsets spread, and one too small for the entries still answers
// every row right, asking again for the entries it could not keep.
TEST_F(HeapStringKernelsTest, AKeyedCacheAsksOncePerEntry) {
   const HeapStringForm form{C::Copied, P::FastHeap, 2, 4, true};
   const TextColumn column(form, cleanEntries(C::Copied, 2), true, true);
   const KernelInput input = column.input(resources.stringAllocator, false);
   const KernelSet& set = *heapStringKernelSet(form);
   const auto n = static_cast<uint32_t>(column.tokens.size());
   std::vector<uint32_t> wanted;
   std::map<uint64_t, bool> slots;
   for (uint32_t i = 0; i < n; ++i) {
      const Outcome expected = column.naive(column.tokens[i], false);
      if (expected.null || Restriction::keeps(expected.text)) wanted.push_back(i);
      slots[column.tokens[i] < column.heapBytes.size() ? column.tokens[i] + 1 : 0] = true;
   }
   for (uint64_t capacity : {uint64_t{64}, uint64_t{1}}) {
      SCOPED_TRACE("capacity " + std::to_string(capacity));
      std::vector<uint64_t> storage(capacity + (capacity + 7) / 8, 0);
      const PredicateCache cache{reinterpret_cast<uint8_t*>(storage.data() + capacity), capacity, storage.data()};
      Restriction restriction;
      for (int round = 0; round < 2; ++round) {
         std::vector<uint32_t> selection(n);
         uint32_t count = 0;
         set.filterAll(input, n, selection.data(), count, restriction.filterCall(cache));
         EXPECT_EQ(std::vector<uint32_t>(selection.begin(), selection.begin() + count), wanted);
      }
      int calls = 0;
      for (const auto& [value, times] : restriction.calls) calls += times;
      if (capacity == 64) {
         EXPECT_EQ(calls, static_cast<int>(slots.size()));
      } else {
         EXPECT_GE(calls, static_cast<int>(2 * slots.size() - 2));
      }
   }
}

// Workers racing on a cold keyed cache each keep the rows the naive reading keeps; afterwards every entry is known.
TEST_F(HeapStringKernelsTest, WorkersShareAKeyedCache) {
   const HeapStringForm form{C::InPlace, P::FastHeap, 1, 2, true};
   const TextColumn column(form, cleanEntries(C::InPlace, 1), true, true);
   // Many rows over the few tokens.
   std::vector<uint8_t> tokens;
   for (int repeat = 0; repeat < 200; ++repeat) tokens.insert(tokens.end(), column.tokenBytes.begin(), column.tokenBytes.end());
   KernelInput input = column.input(resources.stringAllocator, false);
   input.window.data = tokens.data();
   const auto n = static_cast<uint32_t>(tokens.size() / 2);
   input.window.count = n;
   std::vector<uint32_t> wanted;
   for (uint32_t i = 0; i < n; ++i) {
      const Outcome expected = column.naive(column.tokens[i % column.tokens.size()], false);
      if (expected.null || Restriction::keeps(expected.text)) wanted.push_back(i);
   }
   const KernelSet& set = *heapStringKernelSet(form);
   std::vector<uint64_t> storage(64 + 8, 0);
   const PredicateCache cache{reinterpret_cast<uint8_t*>(storage.data() + 64), 64, storage.data()};
   Restriction restriction;
   std::vector<std::vector<uint32_t>> results(4, std::vector<uint32_t>(n));
   std::vector<uint32_t> counts(4);
   {
      std::vector<std::jthread> workers;
      for (int t = 0; t < 4; ++t)
         workers.emplace_back([&, t] { set.filterAll(input, n, results[t].data(), counts[t], restriction.filterCall(cache)); });
   }
   for (int t = 0; t < 4; ++t) EXPECT_EQ(std::vector<uint32_t>(results[t].begin(), results[t].begin() + counts[t]), wanted) << "worker " << t;
   Restriction later;
   uint32_t count = 0;
   set.filterAll(input, n, results[0].data(), count, later.filterCall(cache));
   EXPECT_EQ(count, wanted.size());
   EXPECT_TRUE(later.calls.empty());
}

// Text read as character(1) or interval gives what the type's input makes of the entry's text, on both paths and for
// every token's row; text the input refuses fails with the input's state, and text that is no UTF-8 is refused first.
TEST_F(HeapStringKernelsTest, CharacterAndIntervalTextReadAsTheirInputReadsIt) {
   struct Case {
      C conversion;
      TypeTag tag;
      std::vector<std::string> entries;
      std::string bad;
      // The state of the bad entry's error: the input's own where empty.
      std::string badState;
   };
   const Case cases[] = {
      {C::ParseChar1, TypeTag::Char1, {"a", "Z", "\u00e9", " ", "", "ab"}, "b\xff", "22021"},
      {C::ParseInterval, TypeTag::Interval, {"1 day 02:03:04", "-00:05:00", "1 year 2 mons 3 days 04:05:06.5", "5"}, "soon", ""},
   };
   StringAllocator& strings = resources.stringAllocator;
   for (const Case& c : cases) {
      const Type type(c.tag, true);
      auto input = [&](const std::string& text) {
         const RuntimeString string(text.data(), static_cast<uint32_t>(text.size()));
         if (c.tag == TypeTag::Char1) return data128_t{StringRuntime::inputChar1(&strings, type, string), 0};
         return DateTimeCalls::inputInterval(&strings, type, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
      };
      for (P path : {P::FastHeap, P::SlowHeap})
         for (bool nullable : {false, true}) {
            const HeapStringForm form{c.conversion, path, 1, 1, nullable};
            SCOPED_TRACE(describe(form));
            const KernelSet& set = *heapStringKernelSet(form);
            const TextColumn column(form, c.entries, true, nullable);
            KernelInput in = column.input(strings, false);
            in.type = &type;
            const auto n = static_cast<uint32_t>(column.tokens.size());
            std::vector<data128_t> data(n);
            std::vector<uint8_t> nulls(n, 0xAA);
            set.materializeAll(in, n, nullptr, n, {data.data(), nulls.data()});
            for (uint32_t i = 0; i < n; ++i) {
               const std::optional<std::string> entry = column.entryOf(column.tokens[i]);
               if (nullable) {
                  EXPECT_EQ(nulls[i], entry ? 0 : 1) << "row " << i;
               }
               const data128_t wanted = entry ? input(*entry) : data128_t{0, 0};
               EXPECT_EQ(data[i].low, wanted.low) << "row " << i;
               EXPECT_EQ(data[i].high, wanted.high) << "row " << i;
            }
            const TextColumn bad(form, {c.entries[0], c.bad}, true, false);
            KernelInput badInput = bad.input(strings, false);
            badInput.type = &type;
            const std::string refused = c.badState.empty() ? errorOf([&] { input(c.bad); }) : c.badState;
            ASSERT_NE(refused, "");
            EXPECT_EQ(errorOf([&] { set.materializeAll(badInput, 4, nullptr, 4, {data.data(), nulls.data()}); }), refused);
         }
   }
}

}
}
