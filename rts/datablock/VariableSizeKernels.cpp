// The slot kernels: one loop per slot format, NULL slot test and comparison, so that a row costs its slot's read
// and one comparison with no decoding into pieces and no per-row dispatch on the type.
#include "rts/datablock/VariableSizeKernels.hpp"

#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/datablock/StringRestrictions.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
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

// The bounds' bytes, found once per call.
struct BoundBytes {
   std::string_view lower, upper;
   explicit BoundBytes(const SlotTest& test)
      : lower(test.lower.data(), test.lower.length()), upper(test.upper.data(), test.upper.length()) {}
};

template <bool Collated>
bool holds(std::string_view value, const SlotTest& test, const BoundBytes& bounds) {
   if constexpr (Collated) {
      const RuntimeString v = stringOf(value);
      if (test.equality) return StringRuntime::eqStringWithCollation(v, test.lower, test.collator);
      if (!within(orderOf(StringRuntime::cmpStringWithCollation(v, test.lower, test.collator)), test.lowerFrom, test.lowerTo)) return false;
      return !test.twoBounds || within(orderOf(StringRuntime::cmpStringWithCollation(v, test.upper, test.collator)), test.upperFrom, test.upperTo);
   } else {
      // Bytes as unsigned, a prefix before the longer value: the order of the byte-wise comparison of the rows.
      if (!within(bytesOrder(value, bounds.lower), test.lowerFrom, test.lowerTo)) return false;
      return !test.twoBounds || within(bytesOrder(value, bounds.upper), test.upperFrom, test.upperTo);
   }
}

template <class Format, bool Nullable, bool Collated>
struct SlotLoop {
   static bool passes(const SlotAccess& access, const SlotTest& test, const BoundBytes& bounds, uint32_t row) {
      const uint8_t* slot = access.slots + uint64_t{row} * Format::slotBytes;
      if constexpr (Nullable)
         if (Format::isNull(slot)) return false;
      return holds<Collated>(Format::decode(slot, access.stringData, access.stringDataSize, access.validate), test, bounds);
   }
   // Each row is read before its place is written; the place advances past the rows kept.
   static uint32_t refine(const SlotAccess& access, const SlotTest& test, const RefineForm& form) {
      const BoundBytes bounds(test);
      uint32_t kept = 0;
      for (uint32_t i = 0; i < form.n; ++i) {
         const uint32_t row = form.rows[i];
         form.rows[kept] = row;
         kept += passes(access, test, bounds, row);
      }
      return kept;
   }
   static uint32_t* range(const SlotAccess& access, const SlotTest& test, const RangeForm& form) {
      const BoundBytes bounds(test);
      uint32_t* out = form.out;
      for (uint32_t i = 0; i < form.n; ++i) {
         *out = form.first + i;
         out += passes(access, test, bounds, form.first + i);
      }
      return out;
   }
};

template <class Format, bool Nullable, bool Collated>
constexpr SlotKernels kernelsOf() {
   return {&SlotLoop<Format, Nullable, Collated>::refine, &SlotLoop<Format, Nullable, Collated>::range};
}

template <class Format>
constexpr SlotKernels formatKernels[2][2] = {{kernelsOf<Format, false, false>(), kernelsOf<Format, false, true>()},
                                             {kernelsOf<Format, true, false>(), kernelsOf<Format, true, true>()}};

const SlotKernels& kernelsFor(unsigned slotBytes, bool nullable, bool collated) {
   if (slotBytes == 4) return formatKernels<TypeInfo<RuntimeString>::SmallFormat>[nullable][collated];
   if (slotBytes == 8) return formatKernels<TypeInfo<RuntimeString>::StandardFormat>[nullable][collated];
   return formatKernels<InternalFormatHuge>[nullable][collated];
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

}

bool prepareSlotCall(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction& restriction,
                     const ScanRestrictionState& state, SlotCall& call) {
   if (column.basic != BasicType::Varlen) return false;
   const uint32_t opcode = state.opcode;
   if (opcode < RestrictionOpcode::Equal || opcode >= RestrictionOpcode::NotNull || (opcode - RestrictionOpcode::Equal) % 7 != PlainValues)
      return false;
   // The null-matching equality selects the NULL rows, which the value matchers decide.
   if (opcode == RestrictionOpcode::Equal && state.nullMatch) return false;
   const StringKindInfo info = stringKindInfo(column.column.kind);
   if (info.storage != StringStorage::Uncompressed) return false;
   bool collationApplies = false;
   if (!comparesAsText(type, collationApplies)) return false;
   // A data area short of the rows is left to the decoders, which report or tolerate it as the integrity setting says.
   const DataBlock::ColumnView& view = column.column;
   if (view.data.size / info.slotBytes < view.tupleCount) return false;

   const uint32_t op = (opcode - RestrictionOpcode::Equal) / 7;
   const Windows windows = operatorWindows[op];
   const Collator* collator = collationApplies ? restriction.collator : nullptr;
   call.kernels = &kernelsFor(info.slotBytes, info.nullable, collator != nullptr);
   call.access = {view.data.start, view.stringData.start, view.stringData.size, view.validate};
   call.test.lower = operandString(state.operand1);
   call.test.upper = operandString(state.operand2);
   call.test.collator = collator;
   call.test.lowerFrom = windows.lowerFrom;
   call.test.lowerTo = windows.lowerTo;
   call.test.upperFrom = windows.upperFrom;
   call.test.upperTo = windows.upperTo;
   call.test.twoBounds = windows.twoBounds;
   call.test.equality = op == 0;
   return true;
}

}
