// The string kernels: one loop per storage form (slot format, or code width and entry format), NULL test and test
// kind, so that a row costs its slot's or code's read and one test with no decoding into pieces and no per-row
// dispatch on the type. A dictionary row with a verdict costs its code and its byte; a code is evaluated once.
#include "rts/datablock/VariableSizeKernels.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/CodeVerdictLoops.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/DictionaryCompression.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/datablock/StringRestrictions.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/string/CollatedBound.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/types/Type.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace norda::datablock {

namespace {

constexpr uint8_t orderOf(int comparison) { return comparison < 0 ? 0 : comparison == 0 ? 1 : 2; }

bool within(uint8_t order, uint8_t from, uint8_t to) { return order >= from && order <= to; }

// ---- Evaluators: the test of one value (NULL or its bytes), set up once per call ----

template <StringTestKind K>
class Evaluator;

// Most values differ from both bounds in their first byte, which then decides the row: a table of the nine pairs of
// the first byte's orders against the bounds' first bytes gives the verdict without a branch on the bytes.
template <>
class Evaluator<StringTestKind::Bytes> {
   public:
   // The verdict by the first byte: fails, passes, or the comparison of the whole value decides.
   enum : uint8_t { Fails = 0, Passes = 1, Compare = 2 };

   explicit Evaluator(const StringTest& t)
      : test(t.compare), lower(test.lower.data(), test.lower.length()), upper(test.upper.data(), test.upper.length()),
        lowerFirst(firstOf(lower)), upperFirst(test.twoBounds ? firstOf(upper) : int16_t{-1}) {
      // A side's verdict by the first byte's order: below or above the bound's first byte decides, the same byte not.
      auto side = [](uint8_t order, uint8_t from, uint8_t to) -> uint8_t { return order == 1 ? Compare : within(order, from, to) ? Passes : Fails; };
      for (uint8_t l = 0; l < 3; ++l)
         for (uint8_t u = 0; u < 3; ++u) {
            const uint8_t a = side(l, test.lowerFrom, test.lowerTo), b = test.twoBounds ? side(u, test.upperFrom, test.upperTo) : uint8_t{Passes};
            verdicts[l * 3 + u] = a == Fails || b == Fails ? Fails : a == Compare || b == Compare ? Compare : Passes;
         }
   }
   // For a non-empty value: an empty bound lies below every first byte.
   uint8_t byFirstByte(unsigned char first) const {
      const auto order = [first](int16_t bound) { return static_cast<uint32_t>(first > bound) + static_cast<uint32_t>(first >= bound); };
      return verdicts[order(lowerFirst) * 3 + order(upperFirst)];
   }
   // Bytes as unsigned, a prefix before the longer value: the order of the byte-wise comparison of the rows.
   bool compare(std::string_view value) const {
      if (!within(orderOf(value.compare(lower)), test.lowerFrom, test.lowerTo)) return false;
      return !test.twoBounds || within(orderOf(value.compare(upper)), test.upperFrom, test.upperTo);
   }
   bool operator()(bool isNull, std::string_view value) const {
      if (isNull) return false;
      if (!value.empty()) {
         const uint8_t verdict = byFirstByte(static_cast<unsigned char>(value[0]));
         if (verdict != Compare) return verdict;
      }
      return compare(value);
   }

   private:
   // The first byte of a bound, -1 for the empty one. A test of one bound reads nothing of the other, whose operand
   // holds no value.
   static int16_t firstOf(std::string_view bound) { return static_cast<int16_t>(bound.empty() ? -1 : static_cast<unsigned char>(bound[0])); }

   const SlotTest& test;
   std::string_view lower, upper;
   // Not of the row numbers' type, which the output's stores could alias.
   int16_t lowerFirst, upperFirst;
   uint8_t verdicts[9];
};

// The bounds keep their primary ranks for the call: most values are ordered against them by their first
// characters' ranks, whose orders against the bounds' first ranks give the verdict from a table of the nine pairs, as
// the byte-wise test's first bytes do.
template <>
class Evaluator<StringTestKind::Collated> {
   public:
   enum : uint8_t { Fails = 0, Passes = 1, Compare = 2 };

   explicit Evaluator(const StringTest& t)
      : test(t.compare), lower(test.lower, test.collator), upper(test.twoBounds ? test.upper : RuntimeString(), test.collator),
        lowerRank(lower.firstRank()), upperRank(test.twoBounds ? upper.firstRank() : uint8_t{0}),
        byRanks(!test.equality && lowerRank && (!test.twoBounds || upperRank)) {
      // A side's verdict by the first rank's order: below or above the bound's decides, the same rank not. A test of
      // one bound has no upper rank, which every rank lies above.
      auto side = [](uint8_t order, uint8_t from, uint8_t to) -> uint8_t { return order == 1 ? Compare : within(order, from, to) ? Passes : Fails; };
      for (uint8_t l = 0; l < 3; ++l)
         for (uint8_t u = 0; u < 3; ++u) {
            const uint8_t a = side(l, test.lowerFrom, test.lowerTo), b = test.twoBounds ? side(u, test.upperFrom, test.upperTo) : uint8_t{Passes};
            verdicts[l * 3 + u] = a == Fails || b == Fails ? Fails : a == Compare || b == Compare ? Compare : Passes;
         }
   }
   bool operator()(bool isNull, std::string_view bytes) const {
      if (isNull) return false;
      if (byRanks && !bytes.empty())
         if (const uint8_t rank = lower.firstRankOf(static_cast<unsigned char>(bytes[0]))) {
            const auto order = [rank](uint8_t bound) { return static_cast<uint32_t>(rank > bound) + static_cast<uint32_t>(rank >= bound); };
            const uint8_t verdict = verdicts[order(lowerRank) * 3 + order(upperRank)];
            if (verdict != Compare) return verdict;
         }
      if (test.equality) return StringRuntime::eqStringWithCollation(stringOf(bytes), test.lower, test.collator);
      if (!within(orderOf(lower.compare(bytes)), test.lowerFrom, test.lowerTo)) return false;
      return !test.twoBounds || within(orderOf(upper.compare(bytes)), test.upperFrom, test.upperTo);
   }

   private:
   const SlotTest& test;
   CollatedBound lower, upper;
   uint8_t lowerRank, upperRank;
   // Whether the first ranks may decide: a comparison, not the equality, with a first rank of every bound it has.
   bool byRanks;
   uint8_t verdicts[9];
};

template <>
class Evaluator<StringTestKind::NotNull> {
   public:
   explicit Evaluator(const StringTest&) {}
   bool operator()(bool isNull, std::string_view) const { return !isNull; }
};

// A NULL row passes when the table holds the NULL key, asked once per call.
template <>
class Evaluator<StringTestKind::Probe> {
   public:
   // The values decide probes together.
   static constexpr uint32_t group = HashTableKeyProbe::stringGroup;

   explicit Evaluator(const StringTest& t) : probe(PartitionScanKernels::probeOf(*t.restriction)), nullPasses(probe.containsNull()) {}
   bool operator()(bool isNull, std::string_view value) const { return isNull ? nullPasses : probe.contains(stringOf(value)); }
   // The verdicts of n (at most group) values, the values that are not NULL probed together.
   void decide(const bool* isNull, const std::string_view* values, uint32_t n, bool* passes) const {
      RuntimeString keys[group];
      uint32_t places[group];
      bool found[group];
      uint32_t k = 0;
      for (uint32_t i = 0; i < n; ++i) {
         passes[i] = nullPasses;
         if (isNull[i]) continue;
         keys[k] = stringOf(values[i]);
         places[k++] = i;
      }
      probe.containStrings(keys, k, found);
      for (uint32_t j = 0; j < k; ++j) passes[places[j]] = found[j];
   }

   private:
   HashTableKeyProbe probe;
   bool nullPasses;
};

// The function gets the value as a RuntimeString (the empty value for NULL) in a buffer of the call. Its holder's
// entry may be replaced by a recompiled one while the scan runs: it is read as one atomic word per call.
template <>
class Evaluator<StringTestKind::Function> {
   public:
   explicit Evaluator(const StringTest& t)
      : holder(static_cast<const LambdaHolder*>(t.restriction->predicate)), queryState(t.queryState), threadState(t.threadState) {}
   bool operator()(bool isNull, std::string_view bytes) const {
      const RuntimeString value = isNull ? RuntimeString() : stringOf(bytes);
      auto function = reinterpret_cast<ScanRestriction::LambdaFunction>(const_cast<void*>(holder->entry.load(std::memory_order_acquire)));
      return function(queryState, threadState, isNull, &value, holder);
   }

   private:
   const LambdaHolder* holder;
   void* queryState;
   void* threadState;
};

// ---- Output forms over a row test ----

// Each row is read before its place is written; the place advances past the rows kept. The form's fields are
// copied first: the stores of row numbers could otherwise alias them and have them read again for every row. With
// Grouped, four rows are tested before any is written, so that the reads of the next rows need not wait behind the
// stores: a gain where a row's test is a few loads (a code and its verdict), a loss where it branches on the value.
template <bool Grouped, class Passes>
uint32_t refineRows(const RefineForm& form, Passes&& passes) {
   uint32_t* const rows = form.rows;
   const uint32_t n = form.n;
   uint32_t kept = 0, i = 0;
   if constexpr (Grouped) {
      for (; n - i >= 4; i += 4) {
         const uint32_t r0 = rows[i], r1 = rows[i + 1], r2 = rows[i + 2], r3 = rows[i + 3];
         const uint32_t p0 = passes(r0), p1 = passes(r1), p2 = passes(r2), p3 = passes(r3);
         rows[kept] = r0;
         kept += p0;
         rows[kept] = r1;
         kept += p1;
         rows[kept] = r2;
         kept += p2;
         rows[kept] = r3;
         kept += p3;
      }
   }
   for (; i < n; ++i) {
      const uint32_t row = rows[i];
      rows[kept] = row;
      kept += passes(row);
   }
   return kept;
}

template <bool Grouped, class Passes>
uint32_t* rangeRows(const RangeForm& form, Passes&& passes) {
   uint32_t* out = form.out;
   const uint32_t end = form.first + form.n;
   uint32_t row = form.first;
   if constexpr (Grouped) {
      for (; end - row >= 4; row += 4) {
         const uint32_t p0 = passes(row), p1 = passes(row + 1), p2 = passes(row + 2), p3 = passes(row + 3);
         *out = row;
         out += p0;
         *out = row + 1;
         out += p1;
         *out = row + 2;
         out += p2;
         *out = row + 3;
         out += p3;
      }
   }
   for (; row < end; ++row) {
      *out = row;
      out += passes(row);
   }
   return out;
}

// The rows of either form as a list: the selection's, or the range's numbers.
struct ListedRows {
   const uint32_t* rows;
   uint32_t n;
   uint32_t operator[](uint32_t i) const { return rows[i]; }
};
struct RangeRows {
   uint32_t first;
   uint32_t n;
   uint32_t operator[](uint32_t i) const { return first + i; }
};
inline ListedRows rowsOf(const RefineForm& form) { return {form.rows, form.n}; }
inline RangeRows rowsOf(const RangeForm& form) { return {form.first, form.n}; }

// A probe's rows a group at a time: their values read (valueOf(row, value) reads one and tells whether it is NULL),
// then probed together. The rows are written from out on, which may be the list's own rows: a group's rows are read
// before any of them is written.
template <class List, class ValueOf>
uint32_t* probeInGroups(const Evaluator<StringTestKind::Probe>& evaluate, const List& list, uint32_t* out, ValueOf&& valueOf) {
   constexpr uint32_t group = Evaluator<StringTestKind::Probe>::group;
   uint32_t rows[group];
   bool isNull[group], passes[group];
   std::string_view values[group];
   for (uint32_t done = 0; done < list.n;) {
      const uint32_t m = std::min(group, list.n - done);
      for (uint32_t j = 0; j < m; ++j) {
         rows[j] = list[done + j];
         isNull[j] = valueOf(rows[j], values[j]);
      }
      evaluate.decide(isNull, values, m, passes);
      for (uint32_t j = 0; j < m; ++j) {
         *out = rows[j];
         out += passes[j];
      }
      done += m;
   }
   return out;
}

// ---- Slot kinds ----

// A slot's length, the offset of a long value's bytes, and where a short value's bytes lie, read without a branch.
struct SlotFields {
   uint64_t length;
   uint64_t offset;
   const uint8_t* inlineBytes;
};
template <class Format>
SlotFields slotFields(const uint8_t* slot) {
   if constexpr (std::is_same_v<Format, InternalFormatHuge>) {
      uint32_t length;
      uint64_t offset;
      std::memcpy(&length, slot, 4);
      std::memcpy(&offset, slot + 8, 8);
      return {length, offset, slot + 4};
   } else {
      typename Format::SlotType value;
      std::memcpy(&value, slot, sizeof value);
      constexpr unsigned lengthBytes = Format::slotBytes - Format::inlineCapacity;
      constexpr uint64_t lengthMask = (uint64_t{1} << (8 * lengthBytes)) - 1;
      return {value & lengthMask, static_cast<uint64_t>(value) >> (8 * lengthBytes), slot + lengthBytes};
   }
}

template <class Format, bool Nullable, StringTestKind K>
struct SlotLoop {
   // A byte-wise test reads the first byte where the value's bytes lie, inline or in the string area, and compares
   // the whole value only when that byte does not decide; a slot past the string area goes to the decoder, which
   // reports or tolerates it.
   static bool bytesPass(const StringAccess& access, const Evaluator<StringTestKind::Bytes>& evaluate, const uint8_t* slot) {
      const SlotFields f = slotFields<Format>(slot);
      const bool isInline = f.length <= Format::inlineCapacity;
      if (!isInline && !(f.offset <= access.stringDataSize && f.length <= access.stringDataSize - f.offset)) [[unlikely]]
         return evaluate(false, Format::decode(slot, access.stringData, access.stringDataSize, access.validate));
      const uint8_t* bytes = isInline ? f.inlineBytes : access.stringData + f.offset;
      if (f.length == 0) [[unlikely]]
         return evaluate.compare({});
      const uint8_t verdict = evaluate.byFirstByte(bytes[0]);
      if (verdict != Evaluator<StringTestKind::Bytes>::Compare) [[likely]]
         return verdict;
      return evaluate.compare({reinterpret_cast<const char*>(bytes), f.length});
   }
   // The value of a row for a probe: whether it is NULL, and its bytes.
   static bool valueOf(const StringAccess& access, uint32_t row, std::string_view& value) {
      const uint8_t* slot = access.rows + uint64_t{row} * Format::slotBytes;
      if constexpr (Nullable)
         if (Format::isNull(slot)) return true;
      value = Format::decode(slot, access.stringData, access.stringDataSize, access.validate);
      return false;
   }
   static bool passes(const StringAccess& access, const Evaluator<K>& evaluate, uint32_t row) {
      const uint8_t* slot = access.rows + uint64_t{row} * Format::slotBytes;
      if constexpr (Nullable)
         if (Format::isNull(slot)) return evaluate(true, {});
      if constexpr (K == StringTestKind::Bytes) return bytesPass(access, evaluate, slot);
      if constexpr (K == StringTestKind::NotNull) {
         // The value is not read, but its slot is checked as every reader's is while the integrity setting asks.
         if (access.validate) Format::decode(slot, access.stringData, access.stringDataSize, true);
         return true;
      }
      return evaluate(false, Format::decode(slot, access.stringData, access.stringDataSize, access.validate));
   }
   static uint32_t refine(const StringAccess& access, const StringTest& test, const RefineForm& form) {
      const Evaluator<K> evaluate(test);
      const StringAccess a = access;
      if constexpr (K == StringTestKind::Probe)
         return static_cast<uint32_t>(probeInGroups(evaluate, rowsOf(form), form.rows, [&](uint32_t row, std::string_view& v) { return valueOf(a, row, v); }) - form.rows);
      else
         return refineRows<false>(form, [&](uint32_t row) { return passes(a, evaluate, row); });
   }
   static uint32_t* range(const StringAccess& access, const StringTest& test, const RangeForm& form) {
      const Evaluator<K> evaluate(test);
      const StringAccess a = access;
      if constexpr (K == StringTestKind::Probe)
         return probeInGroups(evaluate, rowsOf(form), form.out, [&](uint32_t row, std::string_view& v) { return valueOf(a, row, v); });
      else
         return rangeRows<false>(form, [&](uint32_t row) { return passes(a, evaluate, row); });
   }
};

// ---- Dictionary kinds ----

[[noreturn]] void codePastEntries() { RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.DictionaryCode"); }

// The code of row r: packed codes from the most significant bits of each byte down, whole codes little-endian.
template <unsigned Bits>
inline uint32_t codeAt(const uint8_t* codes, uint64_t r) {
   if constexpr (Bits < 8) {
      return UintBitPtrImpl<Bits, uint8_t>::read(codes, r);
   } else {
      using Code = std::conditional_t<Bits == 8, uint8_t, std::conditional_t<Bits == 16, uint16_t, uint32_t>>;
      Code code;
      std::memcpy(&code, codes + r * sizeof(Code), sizeof code);
      return code;
   }
}

template <unsigned Bits, bool Nullable, class Format, StringTestKind K>
struct DictionaryLoop {
   // A nullable dictionary's code 0 is NULL; every other code's value is its entry.
   static bool evaluateCode(const StringAccess& access, const Evaluator<K>& evaluate, uint32_t code) {
      if constexpr (Nullable)
         if (code == 0) return evaluate(true, {});
      return evaluate(false, Format::decode(access.dictionary + uint64_t{code} * Format::slotBytes, access.stringData, access.stringDataSize, true));
   }
   template <bool Cached>
   static bool passes(const StringAccess& access, const Evaluator<K>& evaluate, uint32_t row) {
      const uint32_t code = codeAt<Bits>(access.rows, row);
      if (code >= access.entries) [[unlikely]]
         codePastEntries();
      if constexpr (Cached)
         return CodeVerdicts{access.verdicts, access.entries}.passes(code, [&](uint32_t c) { return evaluateCode(access, evaluate, c); });
      else
         return evaluateCode(access, evaluate, code);
   }
   // Probes decide the codes without a verdict of this many rows ahead at once, once a step finds one.
   static constexpr uint32_t probeWindow = 256;
   // The verdicts of the codes without one among the n rows rowAt(0) to rowAt(n - 1), their entries probed in groups
   // of the table's group size, each code once: a code taken into a group is marked pending until its verdict is
   // kept, and unmarked should the group raise. A code past the entries is left to the row-by-row test, which
   // reports it; an entry that cannot be read raises before any verdict of its group is kept.
   template <class RowAt>
   static void probeUnseen(const StringAccess& access, const Evaluator<K>& evaluate, uint32_t n, RowAt&& rowAt) {
      constexpr uint32_t group = Evaluator<K>::group;
      constexpr uint8_t pending = 3;
      struct Group {
         uint8_t* verdicts;
         uint32_t codes[group];
         uint32_t k = 0;
         ~Group() {
            for (uint32_t j = 0; j < k; ++j) verdicts[codes[j]] = 0;
         }
      } g{access.verdicts, {}};
      bool isNull[group], verdicts[group];
      std::string_view values[group];
      const auto decide = [&] {
         evaluate.decide(isNull, values, g.k, verdicts);
         for (uint32_t j = 0; j < g.k; ++j) access.verdicts[g.codes[j]] = verdicts[j] ? 2 : 1;
         g.k = 0;
      };
      for (uint32_t i = 0; i < n; ++i) {
         const uint32_t code = codeAt<Bits>(access.rows, rowAt(i));
         if (code >= access.entries || access.verdicts[code]) continue;
         isNull[g.k] = Nullable && code == 0;
         values[g.k] = isNull[g.k] ? std::string_view()
                                   : Format::decode(access.dictionary + uint64_t{code} * Format::slotBytes, access.stringData, access.stringDataSize, true);
         access.verdicts[code] = pending;
         g.codes[g.k] = code;
         if (++g.k == group) decide();
      }
      if (g.k) decide();
   }
   // The vector loops of the CPU for whole codes, null for packed codes or below AVX2.
   static const CodeVerdictLoops* verdictLoops() {
      if constexpr (Bits >= 8) {
         static const CodeVerdictLoops* const loops = codeVerdictLoops(kernelCpuLevel(), Bits);
         return loops;
      }
      return nullptr;
   }
   static uint32_t refine(const StringAccess& access, const StringTest& test, const RefineForm& form) {
      const Evaluator<K> evaluate(test);
      const StringAccess a = access;
      if (!a.verdicts) return refineRows<false>(form, [&](uint32_t row) { return passes<false>(a, evaluate, row); });
      const CodeVerdictLoops* loops = verdictLoops();
      constexpr bool probes = K == StringTestKind::Probe;
      if (!loops && !probes) return refineRows<true>(form, [&](uint32_t row) { return passes<true>(a, evaluate, row); });
      // Once the codes have verdicts, by the vector loop; a step it stops at is taken row by row, which evaluates
      // or reports its codes, and the vector loop resumes after it. Probes first decide the codes of a window of
      // rows from that step on together.
      const VerdictCodes codes{a.rows, a.verdicts, a.entries};
      uint32_t* const rows = form.rows;
      uint32_t kept = 0;
      for (uint32_t i = 0; i < form.n;) {
         if (loops) i = loops->listed(codes, rows, i, form.n, kept);
         const uint32_t ahead = std::min(form.n - i, probeWindow);
         if constexpr (probes) probeUnseen(a, evaluate, ahead, [&](uint32_t j) { return rows[i + j]; });
         for (const uint32_t end = i + (loops ? std::min(ahead, 16u) : ahead); i < end; ++i) {
            const uint32_t row = rows[i];
            rows[kept] = row;
            kept += passes<true>(a, evaluate, row);
         }
      }
      return kept;
   }
   static uint32_t* range(const StringAccess& access, const StringTest& test, const RangeForm& form) {
      const Evaluator<K> evaluate(test);
      const StringAccess a = access;
      if (!a.verdicts) return rangeRows<false>(form, [&](uint32_t row) { return passes<false>(a, evaluate, row); });
      const CodeVerdictLoops* loops = verdictLoops();
      constexpr bool probes = K == StringTestKind::Probe;
      if (!loops && !probes) return rangeRows<true>(form, [&](uint32_t row) { return passes<true>(a, evaluate, row); });
      const VerdictCodes codes{a.rows, a.verdicts, a.entries};
      uint32_t* out = form.out;
      for (uint32_t done = 0; done < form.n;) {
         if (loops) done += loops->range(codes, form.first + done, form.n - done, out);
         const uint32_t ahead = std::min(form.n - done, probeWindow);
         const uint32_t first = form.first + done;
         if constexpr (probes) probeUnseen(a, evaluate, ahead, [&](uint32_t j) { return first + j; });
         const uint32_t step = loops ? std::min(ahead, loops->step) : ahead;
         out = rangeRows<true>(RangeForm{out, form.first + done, step}, [&](uint32_t row) { return passes<true>(a, evaluate, row); });
         done += step;
      }
      return out;
   }
};

// ---- Tables ----

template <template <StringTestKind> class Loop>
constexpr StringKernels kindKernels[stringTestKindCount] = {
   {&Loop<StringTestKind::Bytes>::refine, &Loop<StringTestKind::Bytes>::range},
   {&Loop<StringTestKind::Collated>::refine, &Loop<StringTestKind::Collated>::range},
   {&Loop<StringTestKind::NotNull>::refine, &Loop<StringTestKind::NotNull>::range},
   {&Loop<StringTestKind::Probe>::refine, &Loop<StringTestKind::Probe>::range},
   {&Loop<StringTestKind::Function>::refine, &Loop<StringTestKind::Function>::range},
};

template <class Format, bool Nullable>
struct SlotKinds {
   template <StringTestKind K>
   using Loop = SlotLoop<Format, Nullable, K>;
};
template <unsigned Bits, bool Nullable, class Format>
struct DictionaryKinds {
   template <StringTestKind K>
   using Loop = DictionaryLoop<Bits, Nullable, Format, K>;
};

// The three slot formats by their width.
template <class F>
decltype(auto) withFormat(unsigned slotBytes, F&& f) {
   if (slotBytes == 4) return f(TypeInfo<RuntimeString>::SmallFormat{});
   if (slotBytes == 8) return f(TypeInfo<RuntimeString>::StandardFormat{});
   return f(InternalFormatHuge{});
}

template <bool Nullable>
const StringKernels& slotKernels(unsigned slotBytes, StringTestKind kind) {
   return withFormat(slotBytes, [&]<class Format>(Format) -> const StringKernels& {
      return kindKernels<SlotKinds<Format, Nullable>::template Loop>[static_cast<uint32_t>(kind)];
   });
}

template <unsigned Bits, bool Nullable>
const StringKernels& dictionaryKernels(unsigned slotBytes, StringTestKind kind) {
   return withFormat(slotBytes, [&]<class Format>(Format) -> const StringKernels& {
      return kindKernels<DictionaryKinds<Bits, Nullable, Format>::template Loop>[static_cast<uint32_t>(kind)];
   });
}

// The code layouts 1 to 6: packed codes of 1, 2 and 4 bits, whole codes of 8, 16 and 32 bits.
template <bool Nullable>
const StringKernels& dictionaryKernels(uint32_t layout, unsigned slotBytes, StringTestKind kind) {
   switch (layout) {
      case Codes1Bit: return dictionaryKernels<1, Nullable>(slotBytes, kind);
      case Codes2Bit: return dictionaryKernels<2, Nullable>(slotBytes, kind);
      case Codes4Bit: return dictionaryKernels<4, Nullable>(slotBytes, kind);
      case Codes8Bit: return dictionaryKernels<8, Nullable>(slotBytes, kind);
      case Codes16Bit: return dictionaryKernels<16, Nullable>(slotBytes, kind);
      default: return dictionaryKernels<32, Nullable>(slotBytes, kind);
   }
}

// Whether the type's values compare by a collation when one is given (the string types), or by their bytes
// whatever the collation; false for arrays and records, whose comparisons go element by element.
bool comparesAsText(const Type& type, bool& collationApplies) {
   if (type.getTagCode() & 1) return false;
   switch (type.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: collationApplies = true; return true;
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::Int2Vector:
      case TypeTag::OidVector:
      case TypeTag::Geography: collationApplies = false; return true;
      default: return false;
   }
}

// The order windows of each operator of the opcodes, in opcode order: lower side, then upper side.
struct Windows {
   uint8_t lowerFrom, lowerTo, upperFrom, upperTo;
   bool twoBounds;
};
constexpr Windows operatorWindows[9] = {
   {1, 1, 0, 2, false}, {0, 0, 0, 2, false}, {0, 1, 0, 2, false}, {2, 2, 0, 2, false}, {1, 2, 0, 2, false},
   {1, 2, 0, 1, true},  {2, 2, 0, 1, true},  {1, 2, 0, 0, true},  {2, 2, 0, 0, true},
};

RuntimeString operandString(const uint8_t* operand) {
   RuntimeString s;
   std::memcpy(&s, operand, sizeof s);
   return s;
}

// The test of the prepared restriction, if the kernels run it: a comparison of plain values (not the equality that
// selects the NULL rows, which the value matchers decide), NOT NULL, a probe whose key is a variable-size value (a key
// of another storage class is left to the join, as the row test leaves it) or a function.
bool prepareTest(const Type& type, const ScanRestriction& restriction, const ScanRestrictionState& state, const RestrictionScanState& compiled,
                 StringTest& test) {
   const uint32_t opcode = state.opcode;
   test.restriction = &restriction;
   test.queryState = compiled.queryState;
   test.threadState = compiled.threadState;
   switch (opcode) {
      case RestrictionOpcode::NotNull: test.kind = StringTestKind::NotNull; return true;
      case RestrictionOpcode::FunctionFilter: test.kind = StringTestKind::Function; return true;
      case RestrictionOpcode::JoinKeyFilter: {
         const Type* key;
         std::memcpy(&key, restriction.value2, sizeof key);
         test.kind = StringTestKind::Probe;
         return key->getBasicType() == BasicType::Varlen;
      }
      default: break;
   }
   if (opcode < RestrictionOpcode::Equal || opcode >= RestrictionOpcode::NotNull || (opcode - RestrictionOpcode::Equal) % 7 != PlainValues)
      return false;
   if (opcode == RestrictionOpcode::Equal && state.nullMatch) return false;
   bool collationApplies = false;
   if (!comparesAsText(type, collationApplies)) return false;
   const uint32_t op = (opcode - RestrictionOpcode::Equal) / 7;
   const Windows windows = operatorWindows[op];
   SlotTest& compare = test.compare;
   compare.collator = collationApplies ? restriction.collator : nullptr;
   compare.lower = operandString(state.operand1);
   compare.upper = operandString(state.operand2);
   compare.lowerFrom = windows.lowerFrom;
   compare.lowerTo = windows.lowerTo;
   compare.upperFrom = windows.upperFrom;
   compare.upperTo = windows.upperTo;
   compare.twoBounds = windows.twoBounds;
   compare.equality = op == 0;
   test.kind = compare.collator ? StringTestKind::Collated : StringTestKind::Bytes;
   return true;
}

}

bool prepareStringCall(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction& restriction,
                       const ScanRestrictionState& state, const RestrictionScanState& compiled, StringCall& call) {
   if (column.basic != BasicType::Varlen) return false;
   const StringKindInfo info = stringKindInfo(column.column.kind);
   if (info.storage != StringStorage::Uncompressed && info.storage != StringStorage::Dictionary) return false;
   if (!prepareTest(type, restriction, state, compiled, call.test)) return false;
   const DataBlock::ColumnView& view = column.column;
   call.access = {view.data.start, nullptr, 0, nullptr, view.stringData.start, view.stringData.size, view.validate};
   if (info.storage == StringStorage::Uncompressed) {
      // A data area short of the rows is left to the decoders, which report or tolerate it as the integrity setting says.
      if (view.data.size / info.slotBytes < view.tupleCount) return false;
      call.kernels = info.nullable ? &slotKernels<true>(info.slotBytes, call.test.kind) : &slotKernels<false>(info.slotBytes, call.test.kind);
      return true;
   }
   // The compressor checks that the data area holds every row's code and the dictionary its entries.
   call.access.dictionary = view.dictionary.start;
   call.access.entries = static_cast<const BlockCompressor<RuntimeString>&>(*column.compressor).codeCount(view);
   // The preparation zeroed the map for the block's entries when it attached it.
   if (state.entryByteMap && uint64_t{call.access.entries} + entryByteMapSlack <= state.entryByteMapCapacity) call.access.verdicts = state.entryByteMap;
   call.kernels = info.nullable ? &dictionaryKernels<true>(info.layout, info.slotBytes, call.test.kind)
                                : &dictionaryKernels<false>(info.layout, info.slotBytes, call.test.kind);
   return true;
}

}
