// The string kernels: one loop per storage form (slot format, or code width and entry format), NULL test and test
// kind, so that a row costs its slot's or code's read and one test with no decoding into pieces and no per-row
// dispatch on the type. A dictionary row with a verdict costs its code and its byte; a code is evaluated once.
#include "rts/datablock/VariableSizeKernels.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/DictionaryCompression.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/datablock/StringRestrictions.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/types/Type.hpp"

#include <string_view>

namespace norda::datablock {

namespace {

constexpr uint8_t orderOf(int comparison) { return comparison < 0 ? 0 : comparison == 0 ? 1 : 2; }

bool within(uint8_t order, uint8_t from, uint8_t to) { return order >= from && order <= to; }

// The byte-wise order of a value against a bound: most rows differ from the bound in their first byte, which
// decides without the call of the full comparison.
uint8_t bytesOrder(std::string_view value, std::string_view bound) {
   if (!value.empty() && !bound.empty() && value[0] != bound[0]) return static_cast<uint8_t>(value[0]) < static_cast<uint8_t>(bound[0]) ? 0 : 2;
   return orderOf(value.compare(bound));
}

// ---- Evaluators: the test of one value (NULL or its bytes), set up once per call ----

template <StringTestKind K>
class Evaluator;

template <>
class Evaluator<StringTestKind::Bytes> {
   public:
   explicit Evaluator(const StringTest& t)
      : test(t.compare), lower(test.lower.data(), test.lower.length()), upper(test.upper.data(), test.upper.length()) {}
   bool operator()(bool isNull, std::string_view value) const {
      // Bytes as unsigned, a prefix before the longer value: the order of the byte-wise comparison of the rows.
      if (isNull || !within(bytesOrder(value, lower), test.lowerFrom, test.lowerTo)) return false;
      return !test.twoBounds || within(bytesOrder(value, upper), test.upperFrom, test.upperTo);
   }

   private:
   const SlotTest& test;
   std::string_view lower, upper;
};

template <>
class Evaluator<StringTestKind::Collated> {
   public:
   explicit Evaluator(const StringTest& t) : test(t.compare) {}
   bool operator()(bool isNull, std::string_view bytes) const {
      if (isNull) return false;
      const RuntimeString v = stringOf(bytes);
      if (test.equality) return StringRuntime::eqStringWithCollation(v, test.lower, test.collator);
      if (!within(orderOf(StringRuntime::cmpStringWithCollation(v, test.lower, test.collator)), test.lowerFrom, test.lowerTo)) return false;
      return !test.twoBounds || within(orderOf(StringRuntime::cmpStringWithCollation(v, test.upper, test.collator)), test.upperFrom, test.upperTo);
   }

   private:
   const SlotTest& test;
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
   explicit Evaluator(const StringTest& t) : probe(PartitionScanKernels::probeOf(*t.restriction)), nullPasses(probe.containsNull()) {}
   bool operator()(bool isNull, std::string_view value) const { return isNull ? nullPasses : probe.contains(stringOf(value)); }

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

// Each row is read before its place is written; the place advances past the rows kept.
template <class Passes>
uint32_t refineRows(const RefineForm& form, Passes&& passes) {
   uint32_t kept = 0;
   for (uint32_t i = 0; i < form.n; ++i) {
      const uint32_t row = form.rows[i];
      form.rows[kept] = row;
      kept += passes(row);
   }
   return kept;
}

template <class Passes>
uint32_t* rangeRows(const RangeForm& form, Passes&& passes) {
   uint32_t* out = form.out;
   for (uint32_t i = 0; i < form.n; ++i) {
      *out = form.first + i;
      out += passes(form.first + i);
   }
   return out;
}

// ---- Slot kinds ----

template <class Format, bool Nullable, StringTestKind K>
struct SlotLoop {
   static bool passes(const StringAccess& access, const Evaluator<K>& evaluate, uint32_t row) {
      const uint8_t* slot = access.rows + uint64_t{row} * Format::slotBytes;
      if constexpr (Nullable)
         if (Format::isNull(slot)) return evaluate(true, {});
      if constexpr (K == StringTestKind::NotNull) {
         // The value is not read, but its slot is checked as every reader's is while the integrity setting asks.
         if (access.validate) Format::decode(slot, access.stringData, access.stringDataSize, true);
         return true;
      }
      return evaluate(false, Format::decode(slot, access.stringData, access.stringDataSize, access.validate));
   }
   static uint32_t refine(const StringAccess& access, const StringTest& test, const RefineForm& form) {
      const Evaluator<K> evaluate(test);
      return refineRows(form, [&](uint32_t row) { return passes(access, evaluate, row); });
   }
   static uint32_t* range(const StringAccess& access, const StringTest& test, const RangeForm& form) {
      const Evaluator<K> evaluate(test);
      return rangeRows(form, [&](uint32_t row) { return passes(access, evaluate, row); });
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
   static uint32_t refine(const StringAccess& access, const StringTest& test, const RefineForm& form) {
      const Evaluator<K> evaluate(test);
      if (access.verdicts) return refineRows(form, [&](uint32_t row) { return passes<true>(access, evaluate, row); });
      return refineRows(form, [&](uint32_t row) { return passes<false>(access, evaluate, row); });
   }
   static uint32_t* range(const StringAccess& access, const StringTest& test, const RangeForm& form) {
      const Evaluator<K> evaluate(test);
      if (access.verdicts) return rangeRows(form, [&](uint32_t row) { return passes<true>(access, evaluate, row); });
      return rangeRows(form, [&](uint32_t row) { return passes<false>(access, evaluate, row); });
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
   if (state.entryByteMap && call.access.entries <= state.entryByteMapCapacity) call.access.verdicts = state.entryByteMap;
   call.kernels = info.nullable ? &dictionaryKernels<true>(info.layout, info.slotBytes, call.test.kind)
                                : &dictionaryKernels<false>(info.layout, info.slotBytes, call.test.kind);
   return true;
}

}
