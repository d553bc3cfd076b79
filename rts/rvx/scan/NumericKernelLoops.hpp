// The loops of the numeric kernel family, written once: each source file of one instruction-set level
// includes this file and makes its table with numericKernelTable(). Everything here has internal
// linkage (see NumericKernelTable.hpp); what the loops call of other code is out of line.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/FastHeapView.hpp"
#include "rts/rvx/scan/KernelRoles.hpp"
#include "rts/rvx/scan/NumericKernelTable.hpp"

#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace norda::rvx {
namespace {

[[noreturn, gnu::noinline, gnu::cold]] void widthMismatch() {
   RuntimeException::throwAssertionFailed("an extract column window of another element width than its kernel's");
}

template <uint32_t W>
inline uint64_t loadBits(const uint8_t* at) {
   if constexpr (W == 1) return at[0];
   else if constexpr (W == 2) {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return v;
   } else if constexpr (W == 4) {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
   } else {
      uint64_t v;
      std::memcpy(&v, at, 8);
      return v;
   }
}

// One stored value read for a row: its bits, and whether the row holds one (a token past the heap does not).
struct Stored {
   uint64_t bits;
   uint64_t token;
   bool present;
};

// How a form reaches the stored value of a row; made once per kernel call.
template <NumericForm F>
struct Reader;

template <NumericForm F>
   requires(F.path == AccessPath::Direct)
struct Reader<F> {
   const uint8_t* data;
   explicit Reader(const KernelInput& input) : data(input.window.data) {
      if (input.window.width != F.valueWidth) widthMismatch();
   }
   Stored read(uint32_t row) const { return {loadBits<F.valueWidth>(data + uint64_t{row} * F.valueWidth), 0, true}; }
};

template <NumericForm F>
   requires(F.path == AccessPath::FastHeap)
struct Reader<F> {
   const uint8_t* tokens;
   FastHeapView heap;
   uint64_t entries;
   explicit Reader(const KernelInput& input) : tokens(input.window.data), heap(*input.window.heap), entries(heap.entries(F.valueWidth)) {}
   Stored read(uint32_t row) const {
      const uint64_t token = loadBits<F.tokenWidth>(tokens + uint64_t{row} * F.tokenWidth);
      // Compared before any product is formed: an 8-byte token cannot wrap the entry's offset.
      const bool present = token < entries;
      const uint64_t bits = present ? loadBits<F.valueWidth>(heap.data() + (token + 1) * F.valueWidth) : 0;
      return {bits, token, present};
   }
};

template <NumericForm F>
   requires(F.path == AccessPath::SlowHeap)
struct Reader<F> {
   const uint8_t* tokens;
   const ValueHeap& heap;
   explicit Reader(const KernelInput& input) : tokens(input.window.data), heap(*input.window.heap) {
      if (input.window.width != F.tokenWidth) widthMismatch();
   }
   Stored read(uint32_t row) const {
      const uint64_t token = loadBits<F.tokenWidth>(tokens + uint64_t{row} * F.tokenWidth);
      std::optional<std::vector<uint8_t>> entry = heap.GetValue(token);
      if (!entry || entry->size() < F.valueWidth) return {0, token, false};
      return {loadBits<F.valueWidth>(entry->data()), token, true};
   }
};

// The engine's dates count days from Julian day 0 in the proleptic Gregorian calendar, its times and timestamps
// microseconds (a timestamp from the start of Julian day 0).
constexpr uint64_t defaultDate = 2415021;
constexpr uint64_t microsecondsPerDay = 86400000000;
constexpr uint64_t storedTicksPerDay = 864000000;
constexpr uint64_t microsecondsPerStoredTick = 100;
// The Julian day numbers of the Julian leap days of 100, 200, 300, 500, ..., 1500, which the Gregorian calendar
// lacks, and of the first Gregorian day, 1582-10-15.
constexpr uint64_t calendarShifts[13] = {1757642, 1794167, 1830692, 1903742, 1940267, 1976792, 2049842, 2086367, 2122892, 2195942, 2232467,
   2268992, 2299161};

// The engine's day of a valid stored day. Days from the reform on are Julian day numbers less one; an earlier day
// of the Julian calendar becomes the proleptic Gregorian day of the same name (a Julian leap day the Gregorian
// calendar lacks becomes the day before it; days before 1 March 101 BC move by two days, as those after it).
inline uint64_t gregorianDay(uint64_t stored) {
   const uint64_t julian = stored + 1;
   if (julian > 2299160) return julian;
   uint64_t shift = 0;
   while (julian >= calendarShifts[shift]) ++shift;
   return julian + 2 - shift;
}

template <NumericForm F>
struct NumericKernels : KernelRoles<NumericKernels<F>> {
   using RowReader = Reader<F>;

   // The delivered type's value, whose range integers must fit.
   using Value = std::conditional_t<F.output == BasicType::Int16, int16_t,
      std::conditional_t<F.output == BasicType::Int32, int32_t, std::conditional_t<F.output == BasicType::UInt32, uint32_t, int64_t>>>;

   // The storage word's low half for stored bits; outOfRange when an integer does not fit the delivered type.
   static uint64_t convert(uint64_t bits, bool& outOfRange) {
      constexpr uint32_t W = F.valueWidth;
      if constexpr (F.source == NumericSource::Signed || F.source == NumericSource::Unsigned) {
         using Limits = std::numeric_limits<Value>;
         if constexpr (F.source == NumericSource::Signed) {
            const int64_t value = W == 8 ? static_cast<int64_t>(bits) : static_cast<int64_t>(bits << (64 - 8 * W)) >> (64 - 8 * W);
            if constexpr (F.output == BasicType::UInt32) {
               // As a 4-byte integer becomes an oid: narrower values sign-extended to 32 bits and taken as unsigned;
               // an 8-byte one must lie in the oid range.
               if constexpr (W == 8) outOfRange = value < 0 || value > int64_t{Limits::max()};
               return W == 8 ? static_cast<uint64_t>(value) : uint64_t{static_cast<uint32_t>(value)};
            }
            if constexpr (W > sizeof(Value)) outOfRange = value < Limits::min() || value > Limits::max();
            return static_cast<uint64_t>(value);
         } else {
            if constexpr (W >= sizeof(Value)) outOfRange = bits > static_cast<uint64_t>(Limits::max());
            return bits;
         }
      } else if constexpr (F.source == NumericSource::Real) {
         if constexpr (W == 8) return bits;
         else {
            float narrow;
            const uint32_t bits32 = static_cast<uint32_t>(bits);
            std::memcpy(&narrow, &bits32, 4);
            const double wide = narrow;
            uint64_t out;
            std::memcpy(&out, &wide, 8);
            return out;
         }
      } else if constexpr (F.source == NumericSource::Date) {
         return invalid(bits) ? defaultDate : gregorianDay(bits);
      } else if constexpr (F.source == NumericSource::Time) {
         return invalid(bits) ? 0 : bits * microsecondsPerStoredTick;
      } else if constexpr (F.source == NumericSource::Timestamp) {
         if (invalid(bits)) return defaultDate * microsecondsPerDay;
         return gregorianDay(bits / storedTicksPerDay) * microsecondsPerDay + bits % storedTicksPerDay * microsecondsPerStoredTick;
      } else {
         return bits != 0;
      }
   }

   // Whether stored bits lie outside the range of the temporal type they are read as: days before 4713 BC
   // (stored 35) or after 294276 AD (stored 109203526), durations of a day or more. Days and durations of
   // every width are unsigned here; a negative stored day is a large unsigned one.
   static bool invalid(uint64_t bits) {
      if constexpr (F.source == NumericSource::Date) return bits - 35 > 109203491;
      else if constexpr (F.source == NumericSource::Time) return bits >= storedTicksPerDay;
      else if constexpr (F.source == NumericSource::Timestamp) return bits - 35 * storedTicksPerDay > 109203492 * storedTicksPerDay - 1;
      else return false;
   }

   // Whether a row read is NULL: a stored sentinel or a temporal value out of range in a nullable column, or a
   // token past the heap.
   static bool isNull(const KernelInput& input, const Stored& stored) {
      if constexpr (F.nullable) return !stored.present || (input.hasSentinel && stored.bits == input.sentinel) || invalid(stored.bits);
      else return false;
   }

   // Whether an integer read as bigint lies beyond the precision of the numeric type it is read as.
   static bool beyondPrecision(const KernelInput& input, uint64_t low) {
      if constexpr ((F.source == NumericSource::Signed || F.source == NumericSource::Unsigned) && F.output == BasicType::Int64) {
         const auto value = static_cast<int64_t>(low);
         const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
         return input.decimalBound != 0 && magnitude >= input.decimalBound;
      } else {
         return false;
      }
   }

   template <bool AllRows>
   static void materialize(const KernelInput& input, uint32_t count, const uint32_t* selection, const KernelOutput& output) {
      const Reader<F> reader(input);
      bool outOfRange = false, pastHeap = false;
      for (uint32_t j = 0; j < count; ++j) {
         const Stored stored = reader.read(AllRows ? j : selection[j]);
         const bool null = isNull(input, stored);
         bool wide = false;
         const uint64_t low = convert(stored.bits, wide);
         wide |= beyondPrecision(input, low);
         outOfRange |= wide & !null;
         pastHeap |= !stored.present;
         output.data[j] = {null ? 0 : low, 0};
         if constexpr (F.nullable) output.nulls[j] = null;
      }
      if constexpr (!F.nullable) {
         if (pastHeap) numericTokenPastHeap(input);
      }
      if (outOfRange) numericOutOfRange(F.output, input);
   }

   // The restriction is handed the row's storage word, as the output buffers hold it.
   static bool ask(const FilterCall& call, bool null, uint64_t low) {
      const data128_t word{null ? 0 : low, 0};
      return askNumericRestriction(call, null, &word);
   }

   // The verdict of one row; through the shared cache of its token on the in-place heap path, where every
   // row of a token holds the same value.
   static bool passes(const KernelInput& input, const Reader<F>& reader, uint32_t row, const FilterCall& call) {
      const Stored stored = reader.read(row);
      if constexpr (!F.nullable) {
         if (!stored.present) numericTokenPastHeap(input);
      }
      const bool null = isNull(input, stored);
      bool outOfRange = false;
      const uint64_t low = convert(stored.bits, outOfRange);
      outOfRange |= beyondPrecision(input, low);
      if (outOfRange && !null) numericOutOfRange(F.output, input);
      if constexpr (F.path == AccessPath::FastHeap) {
         const uint64_t index = F.nullable ? (stored.present ? stored.token + 1 : 0) : stored.token;
         if (const uint8_t known = call.cache.known(index)) return known == 2;
         const bool verdict = ask(call, null, low);
         call.cache.store(index, verdict);
         return verdict;
      }
      return ask(call, null, low);
   }
};

// WithLookup: also the forms that read through the heap's lookup, whose time goes to the lookup at any level.
template <bool WithLookup, size_t I>
constexpr KernelSet tableEntry() {
   constexpr NumericForm form = formAt(I);
   if constexpr (instantiated(form) && (WithLookup || form.path != AccessPath::SlowHeap)) return NumericKernels<form>::set();
   else return {};
}

template <bool WithLookup, size_t... I>
constexpr NumericKernelTable tableOf(std::index_sequence<I...>) {
   return {tableEntry<WithLookup, I>()...};
}

template <bool WithLookup>
constexpr NumericKernelTable numericKernelTable() {
   return tableOf<WithLookup>(std::make_index_sequence<numericFormCount>());
}

}
}
