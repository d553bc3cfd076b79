// Preparing a plain-value kernel call: the value class from the column type and stored width, the restriction's
// operator and constants as one interval of the class's keys (exclusive bounds stepped only after the last key is
// ruled out, float-stored columns bounded by the floats nearest inside the double constants), the NULL sentinel.
#include "rts/datablock/PlainValueKernels.hpp"

#include "rts/types/Type.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <bit>
#include <cstring>

namespace norda::datablock {

namespace {

using Wide = unsigned __int128;

// The uncompressed kinds: plain values without and with a NULL sentinel.
bool isPlainKind(CompressionKind kind) { return kind == 10 || kind == 11 || kind == 39; }
bool isSentinelKind(CompressionKind kind) { return kind == 22 || kind == 23 || kind == 43; }

Wide lastKey(ValueClass c) {
   switch (storedWidth(c)) {
      case 1: return 0xFF;
      case 2: return 0xFFFF;
      case 4: return 0xFFFFFFFFu;
      case 8: return ~uint64_t{0};
      default: return ~Wide{0};
   }
}

template <class T>
T loadOperand(const uint8_t* operand) {
   T v;
   std::memcpy(&v, operand, sizeof v);
   return v;
}

// The key of an operand stored as the column's storage type.
Wide operandKey(ValueClass c, const uint8_t* operand) {
   switch (c) {
      case ValueClass::Bool8: return ValueKey<ValueClass::Bool8>::key(loadOperand<uint8_t>(operand));
      case ValueClass::Unsigned8: return loadOperand<uint8_t>(operand);
      case ValueClass::Signed16: return ValueKey<ValueClass::Signed16>::key(loadOperand<int16_t>(operand));
      case ValueClass::Unsigned16: return loadOperand<uint16_t>(operand);
      case ValueClass::Unsigned32: return loadOperand<uint32_t>(operand);
      case ValueClass::Signed32: return ValueKey<ValueClass::Signed32>::key(loadOperand<int32_t>(operand));
      case ValueClass::Unsigned64: return loadOperand<uint64_t>(operand);
      case ValueClass::Signed64: return ValueKey<ValueClass::Signed64>::key(loadOperand<int64_t>(operand));
      case ValueClass::Double64:
      case ValueClass::Float32: return ValueKey<ValueClass::Double64>::key(loadOperand<double>(operand));
      case ValueClass::Bytes128: return ValueKey<ValueClass::Bytes128>::key(loadOperand<data128_t>(operand));
      case ValueClass::Compare128: break;
   }
   return 0;
}

// A bound on the keys: inclusive or exclusive, or absent.
struct Bound {
   BoundKind kind;
   const uint8_t* operand;
};

// The inclusive key of a lower bound; empty when no key lies at or above it. (Keys are returned, not written through a
// reference: a 128-bit key stored in halves and loaded whole stalled every call on the store's forwarding.)
Wide lowerKey(ValueClass c, const Bound& b, bool& empty) {
   empty = false;
   if (b.kind == BoundKind::None) return 0;
   if (c == ValueClass::Float32) {
      // The smallest float above (exclusive) or at (inclusive) the double: the nearest float is at most one step off.
      const double bound = loadOperand<double>(b.operand);
      const float nearest = static_cast<float>(bound);
      const uint64_t boundKey = ValueKey<ValueClass::Double64>::key(bound), nearestKey = ValueKey<ValueClass::Double64>::key(nearest);
      const Wide key = ValueKey<ValueClass::Float32>::key(nearest);
      const bool step = b.kind == BoundKind::Inclusive ? nearestKey < boundKey : nearestKey <= boundKey;
      if (!step) return key;
      empty = key == lastKey(c);
      return key + 1;
   }
   const Wide key = operandKey(c, b.operand);
   if (b.kind == BoundKind::Inclusive) return key;
   // Greater than the last key holds nothing: decided before the step, which would wrap.
   empty = key == lastKey(c);
   return key + 1;
}

// The inclusive key of an upper bound; empty when no key lies at or below it.
Wide upperKey(ValueClass c, const Bound& b, bool& empty) {
   empty = false;
   if (b.kind == BoundKind::None) return lastKey(c);
   if (c == ValueClass::Float32) {
      const double bound = loadOperand<double>(b.operand);
      const float nearest = static_cast<float>(bound);
      const uint64_t boundKey = ValueKey<ValueClass::Double64>::key(bound), nearestKey = ValueKey<ValueClass::Double64>::key(nearest);
      const Wide key = ValueKey<ValueClass::Float32>::key(nearest);
      const bool step = b.kind == BoundKind::Inclusive ? nearestKey > boundKey : nearestKey >= boundKey;
      if (!step) return key;
      empty = key == 0;
      return key - 1;
   }
   const Wide key = operandKey(c, b.operand);
   if (b.kind == BoundKind::Inclusive) return key;
   empty = key == 0;
   return key - 1;
}

// Stores a key in two 64-bit halves. GCC keeps a key it chose between several values in the stack in halves and copied
// it into the test as one 128-bit load, which stalled every call on the forwarding of the two stores.
void storeKey(Wide& to, Wide key) {
   const auto lowHalf = static_cast<uint64_t>(key), highHalf = static_cast<uint64_t>(key >> 64);
   std::memcpy(reinterpret_cast<uint8_t*>(&to), &lowHalf, 8);
   std::memcpy(reinterpret_cast<uint8_t*>(&to) + 8, &highHalf, 8);
}

// The bounds of each operator of the opcodes, in opcode order.
constexpr BoundKind operatorBounds[9][2] = {
   {BoundKind::Inclusive, BoundKind::Inclusive}, {BoundKind::None, BoundKind::Exclusive},      {BoundKind::None, BoundKind::Inclusive},
   {BoundKind::Exclusive, BoundKind::None},      {BoundKind::Inclusive, BoundKind::None},      {BoundKind::Inclusive, BoundKind::Inclusive},
   {BoundKind::Exclusive, BoundKind::Inclusive}, {BoundKind::Inclusive, BoundKind::Exclusive}, {BoundKind::Exclusive, BoundKind::Exclusive},
};

// The three-way windows of a bound: a lower bound passes "greater" (and "equal" when inclusive), an upper bound "less".
void windowOf(BoundKind kind, bool lower, uint8_t& from, uint8_t& to) {
   if (kind == BoundKind::None) from = 0, to = 2;
   else if (lower) from = kind == BoundKind::Inclusive ? 1 : 2, to = 2;
   else from = 0, to = kind == BoundKind::Inclusive ? 1 : 0;
}

int compareIntervals(data128_t value, data128_t bound) { return DateTimeRuntime::compareInterval(value, bound); }

}

bool valueClassOf(const Type& type, const ScanRestriction& restriction, uint32_t storedBytes, ValueClass& valueClass) {
   // Every type of a fixed-width basic type compares as its storage does (the 32-bit unsigned ones: dates, object
   // identifiers, enums and Char1's code points), but a collated Char1, an interval (by its length) and the
   // 128-bit types (by their bytes).
   switch (type.getBasicType()) {
      case BasicType::Bool: valueClass = ValueClass::Bool8; break;
      case BasicType::Int16: valueClass = ValueClass::Signed16; break;
      case BasicType::UInt32:
         // Under a collation Char1's order is the collator's.
         if (type.getTag() == TypeTag::Char1 && restriction.collator) return false;
         valueClass = ValueClass::Unsigned32;
         break;
      case BasicType::Int32: valueClass = ValueClass::Signed32; break;
      case BasicType::UInt64: valueClass = ValueClass::Unsigned64; break;
      case BasicType::Int64: valueClass = ValueClass::Signed64; break;
      case BasicType::Double: valueClass = storedBytes == 4 ? ValueClass::Float32 : ValueClass::Double64; break;
      case BasicType::Fixed128: valueClass = type.getTag() == TypeTag::Interval ? ValueClass::Compare128 : ValueClass::Bytes128; break;
      case BasicType::Void:
      case BasicType::Varlen: return false;
   }
   return storedWidth(valueClass) == storedBytes;
}

bool preparePlainValueCall(const DataBlockScan::ResolvedColumn& resolved, const Type& type, const ScanRestriction& restriction,
                           const ScanRestrictionState& state, PlainValueCall& call) {
   const DataBlock::ColumnView& column = resolved.column;
   const bool sentinelKind = isSentinelKind(column.kind);
   if (!sentinelKind && !isPlainKind(column.kind)) return false;
   const uint32_t opcode = state.opcode;
   const bool comparison = opcode >= RestrictionOpcode::Equal && opcode < RestrictionOpcode::NotNull && (opcode - RestrictionOpcode::Equal) % 7 == 0;
   if (!comparison && opcode != RestrictionOpcode::NotNull) return false;
   // The Small variant of doubles stores f32; every other fixed-width class stores its own width.
   const uint32_t natural = resolved.basic == BasicType::Fixed128 ? 16 : [&] {
      return dispatchStorageType(resolved.basic, []<class T>(StorageTag<T>) { return static_cast<uint32_t>(sizeof(T)); });
   }();
   if (resolved.basic == BasicType::Varlen) return false;
   const uint32_t stored = resolved.basic == BasicType::Double && (column.kind == 39 || column.kind == 43) ? 4 : natural;
   ValueClass c;
   if (!valueClassOf(type, restriction, stored, c)) return false;

   const uint64_t rows = column.tupleCount;
   checkAreaHolds(column.data, rows * stored);
   call.kernels = &plainKernels(c);
   call.access = {column.data.start, rows};
   call.none = false;
   PlainTest& test = call.test;
   test.setInterval(0, 0);
   if (sentinelKind) {
      // The sentinel is kept in the column's storage type after the summary; f32 columns store it narrowed.
      const uint64_t offset = resolved.basic == BasicType::Fixed128 ? TypeInfo<data128_t>::smaSize
                              : [&] { return dispatchStorageType(resolved.basic, []<class T>(StorageTag<T>) { return TypeInfo<T>::smaSize; }); }();
      checkAreaHolds(column.summary, offset + natural);
      if (stored == 4 && resolved.basic == BasicType::Double) {
         const auto narrowed = static_cast<float>(loadOperand<double>(column.summary.start + offset));
         std::memcpy(test.sentinel, &narrowed, 4);
      } else {
         std::memcpy(test.sentinel, column.summary.start + offset, natural);
      }
   }

   if (opcode == RestrictionOpcode::Equal && state.nullMatch) {
      // Exactly the NULL rows: those storing the sentinel's bits.
      if (!sentinelKind) {
         call.none = true;
         return true;
      }
      if (c == ValueClass::Compare128) {
         // The sentinel's bits, not a value equal to it: an interval is compared by its length.
         test.threeWay = {[](data128_t v, data128_t s) { return std::memcmp(&v, &s, sizeof v) < 0 ? -1 : std::memcmp(&v, &s, sizeof v) > 0; },
                          loadOperand<data128_t>(test.sentinel), loadOperand<data128_t>(test.sentinel), 1, 1, 1, 1};
         return true;
      }
      if (c == ValueClass::Bool8) {
         // Bool keys fold every true byte into one; the sentinel is a byte of its own.
         call.kernels = &plainKernels(ValueClass::Unsigned8);
         test.low = test.sentinel[0];
      } else if (c == ValueClass::Float32) {
         // The f32 bits as the key of the class itself.
         test.low = ValueKey<ValueClass::Float32>::key(loadOperand<float>(test.sentinel));
      } else {
         test.low = operandKey(c, test.sentinel);
      }
      test.span = 0;
      return true;
   }
   test.excludeSentinel = sentinelKind;
   Bound lower{BoundKind::None, state.operand1}, upper{BoundKind::None, state.operand2};
   if (opcode != RestrictionOpcode::NotNull) {
      const uint32_t op = (opcode - RestrictionOpcode::Equal) / 7;
      lower.kind = operatorBounds[op][0];
      upper.kind = operatorBounds[op][1];
      // A one-bound test keeps its bound in operand 1; equality is both bounds on operand 1.
      if (op == 0 || lower.kind == BoundKind::None) upper.operand = state.operand1;
   }
   if (c == ValueClass::Compare128) {
      test.threeWay.compare = &compareIntervals;
      test.threeWay.lower = loadOperand<data128_t>(lower.operand);
      test.threeWay.upper = loadOperand<data128_t>(upper.operand);
      windowOf(lower.kind, true, test.threeWay.lowerFrom, test.threeWay.lowerTo);
      windowOf(upper.kind, false, test.threeWay.upperFrom, test.threeWay.upperTo);
      return true;
   }
   bool belowEvery, aboveEvery;
   const Wide low = lowerKey(c, lower, aboveEvery), high = upperKey(c, upper, belowEvery);
   if (aboveEvery || belowEvery || low > high) {
      // lo > hi selects nothing; so does a bound beyond the class's keys.
      call.none = true;
      return true;
   }
   storeKey(test.low, low);
   storeKey(test.span, high - low);
   return true;
}

}
