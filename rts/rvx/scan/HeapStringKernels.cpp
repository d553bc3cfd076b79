// The heap text kernels, written once and instantiated for every form from one table. Widths, path, conversion and
// nullability are constants of each kernel; what a conversion does beyond referencing bytes in place is out of line.
#include "rts/rvx/scan/HeapStringKernels.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/FastHeapView.hpp"
#include "rts/rvx/scan/KernelRoles.hpp"
#include "rts/rvx/scan/LateStrings.hpp"
#include "rts/rvx/scan/NumericKernelLoops.hpp"
#include "rts/types/RuntimeString.hpp"

#include <array>
#include <bit>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda::rvx {
namespace {

constexpr uint32_t conversionCount = 8, pathCount = 2;
constexpr size_t stringFormCount = size_t{conversionCount} * pathCount * widthCount * widthCount * 2;
using StringKernelTable = std::array<KernelSet, stringFormCount>;

constexpr std::optional<size_t> stringFormIndex(const HeapStringForm& f) {
   if (!isKernelWidth(f.prefixWidth) || !isKernelWidth(f.tokenWidth)) return std::nullopt;
   if (f.path != AccessPath::FastHeap && f.path != AccessPath::SlowHeap) return std::nullopt;
   size_t index = static_cast<size_t>(f.conversion);
   if (index >= conversionCount) return std::nullopt;
   index = index * pathCount + (f.path == AccessPath::SlowHeap ? 1 : 0);
   // The lookup reads prefixes of the heap's own width: its forms differ by token width alone.
   index = index * widthCount + (f.path == AccessPath::SlowHeap ? 0 : std::countr_zero(f.prefixWidth));
   index = index * widthCount + std::countr_zero(f.tokenWidth);
   return index * 2 + (f.nullable ? 1 : 0);
}

constexpr HeapStringForm stringFormAt(size_t index) {
   HeapStringForm f;
   f.nullable = index % 2;
   index /= 2;
   f.tokenWidth = 1u << (index % widthCount);
   index /= widthCount;
   f.prefixWidth = 1u << (index % widthCount);
   index /= widthCount;
   f.path = index % pathCount ? AccessPath::SlowHeap : AccessPath::FastHeap;
   f.conversion = static_cast<HeapConversion>(index / pathCount);
   return f;
}

constexpr bool stringInstantiated(const HeapStringForm& f) { return f.path == AccessPath::FastHeap || f.prefixWidth == 1; }

[[noreturn, gnu::cold, gnu::noinline]] void tokenPastHeap(const KernelInput& input) {
   throw RuntimeException(makeSqlstate("XX001"),
      LocalizedString("rts/rvx/scan/HeapStringKernels", "The column {0} of the RVX file {1} holds a token that names no entry of its heap.",
         std::string(input.column), std::string(input.file)));
}

[[noreturn, gnu::cold, gnu::noinline]] void unlikeFormat() {
   RuntimeException::throwAssertionFailed("an extract text column window of another token width than its kernel's");
}

uint32_t withoutTrailingSpaces(const uint8_t* bytes, uint32_t length) {
   while (length && bytes[length - 1] == ' ') --length;
   return length;
}

// UTF-8 text of the file, checked or corrected, as the value of its conversion.
[[gnu::noinline]] data128_t textValue(const KernelInput& input, HeapConversion conversion, RuntimeString text) {
   if (input.correctText) text = StringRuntime::correctUtf8RuntimeString(*input.strings, text, input.logCorrection);
   else StringRuntime::validateUtf8(text);
   data128_t word{};
   if (conversion == HeapConversion::ParseChar1) word.low = StringRuntime::inputChar1(input.strings, *input.type, text);
   else if (conversion == HeapConversion::ParseInterval) word = DateTimeCalls::inputInterval(input.strings, *input.type, text);
   else std::memcpy(static_cast<void*>(&word), &text, sizeof word);
   return word;
}

[[gnu::noinline]] data128_t copiedValue(const KernelInput& input, HeapConversion conversion, const uint8_t* bytes, uint64_t length) {
   const bool trim = conversion == HeapConversion::CopiedTrimmed || conversion == HeapConversion::InPlaceTrimmed;
   return textValue(input, conversion, LateStrings::copyUTF8(*input.strings, bytes, length, trim));
}

// UTF-16 was checked as it was converted.
[[gnu::noinline]] data128_t convertedValue(const KernelInput& input, HeapConversion conversion, const uint8_t* bytes, uint64_t length) {
   const RuntimeString text = LateStrings::convertUTF16(*input.strings, bytes, length, conversion == HeapConversion::FromUTF16Trimmed,
      input.correctText ? InvalidStringHandling::Correct : InvalidStringHandling::Reject);
   data128_t word;
   std::memcpy(static_cast<void*>(&word), &text, sizeof word);
   return word;
}

// One row's entry: its bytes when the token names a whole one.
struct Entry {
   const uint8_t* bytes = nullptr;
   uint64_t length = 0;
   uint64_t token = 0;
   bool valid = false;
};

// The tokens whose entries one materialise call already found to be valid UTF-8, direct-mapped: rows repeat few
// entries, which are checked once per call rather than once per row.
struct CheckedTokens {
   static constexpr uint32_t slots = 1024;
   uint64_t keys[slots] = {};

   static uint32_t slotOf(uint64_t token) { return static_cast<uint32_t>((token * 0x9E3779B97F4A7C15ull) >> 54); }
   bool checked(uint64_t token) const { return keys[slotOf(token)] == token + 1; }
   void add(uint64_t token) { keys[slotOf(token)] = token + 1; }
};

template <HeapStringForm F>
struct EntryReader;

// The resident heap read in place. Token t names the entry whose prefix starts at byte t; it names a whole entry
// when the prefix and the bytes it counts lie before the heap's end, all compared without wrap. Offset 255, the
// null token of 1-byte tokens, names an entry only where the first entry ends before it, as the lookup says.
template <HeapStringForm F>
   requires(F.path == AccessPath::FastHeap)
struct EntryReader<F> {
   const uint8_t* tokens;
   FastHeapView heap;
   bool entryAt255;
   explicit EntryReader(const KernelInput& input) : tokens(input.window.data), heap(*input.window.heap) {
      if (input.window.width != F.tokenWidth) unlikeFormat();
      const Entry first = at(0);
      entryAt255 = first.valid && first.length + F.prefixWidth < 256;
   }
   Entry at(uint64_t token) const {
      const uint64_t size = heap.size();
      Entry entry;
      entry.token = token;
      if (token >= size || size - token < F.prefixWidth) return entry;
      const uint64_t length = loadBits<F.prefixWidth>(heap.data() + token);
      if (length > size - token - F.prefixWidth) return entry;
      entry.bytes = heap.data() + token + F.prefixWidth;
      entry.length = length;
      entry.valid = true;
      return entry;
   }
   Entry read(uint32_t row) const {
      const uint64_t token = loadBits<F.tokenWidth>(tokens + uint64_t{row} * F.tokenWidth);
      Entry entry = at(token);
      if (token == 255 && !entryAt255) entry.valid = false;
      return entry;
   }
   uint64_t heapSize() const { return heap.size(); }
};

// The heap read through its lookup, which copies each entry: the bytes live as long as the reader's scratch.
template <HeapStringForm F>
   requires(F.path == AccessPath::SlowHeap)
struct EntryReader<F> {
   const uint8_t* tokens;
   const ValueHeap& heap;
   mutable std::vector<uint8_t> scratch;
   explicit EntryReader(const KernelInput& input) : tokens(input.window.data), heap(*input.window.heap) {
      if (input.window.width != F.tokenWidth) unlikeFormat();
   }
   Entry read(uint32_t row) const {
      Entry entry;
      entry.token = loadBits<F.tokenWidth>(tokens + uint64_t{row} * F.tokenWidth);
      std::optional<std::vector<uint8_t>> value = heap.GetValue(entry.token);
      if (!value) return entry;
      scratch = std::move(*value);
      entry.bytes = scratch.data();
      entry.length = scratch.size();
      entry.valid = true;
      return entry;
   }
   uint64_t heapSize() const { return heap.GetCount(); }
};

template <HeapStringForm F>
struct HeapStringKernels : KernelRoles<HeapStringKernels<F>> {
   using RowReader = EntryReader<F>;

   static constexpr bool inPlace =
      F.path == AccessPath::FastHeap && (F.conversion == HeapConversion::InPlace || F.conversion == HeapConversion::InPlaceTrimmed);

   // The value of a whole entry; checked, when given, names the tokens whose text is known to be valid.
   static data128_t value(const KernelInput& input, const Entry& entry, CheckedTokens* checked) {
      if constexpr (F.conversion == HeapConversion::FromUTF16 || F.conversion == HeapConversion::FromUTF16Trimmed) {
         return convertedValue(input, F.conversion, entry.bytes, entry.length);
      } else if constexpr (inPlace) {
         // Referenced where it lies: the heap stays resident while the scan reads it.
         if (entry.length > RuntimeString::maxLength) return copiedValue(input, F.conversion, entry.bytes, entry.length);
         uint32_t length = static_cast<uint32_t>(entry.length);
         if constexpr (F.conversion == HeapConversion::InPlaceTrimmed) length = withoutTrailingSpaces(entry.bytes, length);
         const RuntimeString text = RuntimeString::view(reinterpret_cast<const char*>(entry.bytes), length);
         if (input.correctText) return textValue(input, F.conversion, text);
         if (!checked || !checked->checked(entry.token)) {
            StringRuntime::validateUtf8(text);
            if (checked) checked->add(entry.token);
         }
         data128_t word;
         std::memcpy(static_cast<void*>(&word), &text, sizeof word);
         return word;
      } else {
         return copiedValue(input, F.conversion, entry.bytes, entry.length);
      }
   }

   // Whether the row is NULL; its value in word otherwise (zero for a NULL).
   static bool read(const KernelInput& input, const Entry& entry, data128_t& word, CheckedTokens* checked = nullptr) {
      if (!entry.valid) {
         if constexpr (!F.nullable) tokenPastHeap(input);
         word = {};
         return true;
      }
      word = value(input, entry, checked);
      return false;
   }

   template <bool AllRows>
   static void materialize(const KernelInput& input, uint32_t count, const uint32_t* selection, const KernelOutput& output) {
      const EntryReader<F> reader(input);
      std::unique_ptr<CheckedTokens> checked;
      if constexpr (inPlace) checked = std::make_unique<CheckedTokens>();
      for (uint32_t j = 0; j < count; ++j) {
         const Entry entry = reader.read(AllRows ? j : selection[j]);
         const bool null = read(input, entry, output.data[j], checked.get());
         if constexpr (F.nullable) output.nulls[j] = null;
      }
   }

   // Every row of a token holds the same value: the restriction runs once per token, through the shared cache.
   // Tokens that name no whole entry are NULL together in slot 0 when at or past the heap's end.
   static bool passes(const KernelInput& input, const EntryReader<F>& reader, uint32_t row, const FilterCall& call) {
      const Entry entry = reader.read(row);
      const uint64_t slot = predicateSlot(entry.token, reader.heapSize(), F.nullable);
      if (const uint8_t known = call.cache.known(slot)) return known == 2;
      data128_t word;
      const bool null = read(input, entry, word);
      const bool verdict = call.restriction(call.queryState, call.threadState, null, &word);
      call.cache.store(slot, verdict);
      return verdict;
   }
};

template <size_t I>
constexpr KernelSet stringTableEntry() {
   constexpr HeapStringForm form = stringFormAt(I);
   if constexpr (stringInstantiated(form)) return HeapStringKernels<form>::set();
   else return {};
}

template <size_t... I>
constexpr StringKernelTable stringTableOf(std::index_sequence<I...>) {
   return {stringTableEntry<I>()...};
}

constexpr StringKernelTable stringKernels = stringTableOf(std::make_index_sequence<stringFormCount>());

}

bool heapResidentWhole(const ValueHeap& heap) {
   const DataStream* stream = heap.GetStream().get();
   if (!stream || stream->GetSize() == 0) return true;
   return stream->IsResident() && stream->GetPosition() == 0 && stream->GetResidentLength() >= stream->GetSize();
}

std::optional<HeapStringForm> heapStringFormOf(const KernelMember& member, const ValueHeap& heap) {
   if (member.family != ScanFamily::Text || member.path == AccessPath::Direct) return std::nullopt;
   HeapStringForm form;
   form.conversion = member.conversion;
   form.tokenWidth = member.referenceWidth;
   form.nullable = member.nullable;
   // In place only while the heap is resident; through the lookup every conversion copies what it hands on.
   const bool inPlace = member.path == AccessPath::FastHeap && heapResidentWhole(heap);
   form.path = inPlace ? AccessPath::FastHeap : AccessPath::SlowHeap;
   form.prefixWidth = inPlace ? heap.GetPrefixWidth() : 1;
   return form;
}

const KernelSet* heapStringKernelSet(const HeapStringForm& form) {
   const std::optional<size_t> index = stringFormIndex(form);
   if (!index || !stringKernels[*index].materializeAll) return nullptr;
   return &stringKernels[*index];
}

}
