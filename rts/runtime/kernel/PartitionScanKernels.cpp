// The comparisons of scan restrictions by SQL type and the kernels that apply them to column arrays.
#include "rts/runtime/kernel/PartitionScanKernels.hpp"

#include "rts/types/ArrayTypes.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/PartitionAttributeEntry.hpp"
#include "rts/runtime/kernel/PartitionScanLoops.hpp"
#include "rts/runtime/kernel/StoredStringOrder.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

using scankernels::bytesEqual;
using scankernels::bytesOrder;

// Copies the bytes out instead of casting the pointer, because column arrays and restriction
// constants are plain byte addresses that need not be aligned for T.
template <class T>
T load(const uint8_t* p) {
   T v;
   std::memcpy(&v, p, sizeof(T));
   return v;
}

// Yields exactly -1, 0 or 1. Called with 0 as the second argument it reduces a library
// comparison's result to its sign. A double must not come here: NaN is neither below nor above
// anything, so it would count as equal to every number.
template <class T>
int threeWay(T a, T b) {
   return a < b ? -1 : (a > b ? 1 : 0);
}

RuntimeString loadString(const uint8_t* p) { return load<RuntimeString>(p); }

// The three-way comparison of a value with a constant; equality tests use equal below.
int compare(Type type, const uint8_t* v, const uint8_t* c, const Collator* collator) {
   // Arrays element by element: their bytes order neither numbers ({10} after {9}) nor texts ({a,b} before {b}).
   if (type.getTagCode() & 1) return threeWay(ArrayRuntime::compareArrays(loadString(v), loadString(c), type), 0);
   switch (type.getTag()) {
      case TypeTag::SmallInt: return threeWay(load<int16_t>(v), load<int16_t>(c));
      case TypeTag::Integer: return threeWay(load<int32_t>(v), load<int32_t>(c));
      // Both are compared as raw 64-bit integers and no scale is applied, so value and constant
      // must have the same scale: 1.50 is stored as 150 at scale 2, and a constant stored as 15 at
      // scale 1 would rank below it although the two are equal.
      case TypeTag::BigInt:
      case TypeTag::Numeric: return threeWay(load<int64_t>(v), load<int64_t>(c));
      // Read as unsigned, as refineByColumns reads the same types; the two must agree, or a bit
      // pattern with its top bit set would sort last in one and first in the other.
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return threeWay(load<uint64_t>(v), load<uint64_t>(c));
      case TypeTag::Double: return NumericRuntime::compareDouble(load<double>(v), load<double>(c));
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return threeWay(StringRuntime::cmpStringWithCollation(loadString(v), loadString(c), collator), 0);
      case TypeTag::Char1: return threeWay(StringRuntime::cmpChar1WithCollation(load<uint32_t>(v), load<uint32_t>(c), collator), 0);
      // Any byte other than zero counts as true, so the bytes 1 and 2 compare as equal.
      case TypeTag::Bool: return threeWay(load<uint8_t>(v) != 0, load<uint8_t>(c) != 0);
      case TypeTag::AclItem: return AclRuntime::compareAclItem(load<data128_t>(v), load<data128_t>(c));
      case TypeTag::Interval: return DateTimeRuntime::compareInterval(load<data128_t>(v), load<data128_t>(c));
      case TypeTag::UUID: return UUIDRuntime::compareUUID(load<data128_t>(v), load<data128_t>(c));
      // Records field by field, as their comparison orders them.
      case TypeTag::Struct: return StructRuntime::compareStruct(loadString(v), loadString(c), type);
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::Int2Vector:
      case TypeTag::OidVector:
      case TypeTag::Geography: return bytesOrder(loadString(v), loadString(c));
      default:
         // The 32-bit unsigned types: date, the object identifiers and enums.
         return threeWay(load<uint32_t>(v), load<uint32_t>(c));
   }
}

// Decides equality apart from compare because many types can settle it on the bytes alone; a type
// not listed falls back to compare giving 0.
bool equal(Type type, const uint8_t* v, const uint8_t* c, const Collator* collator) {
   // Arrays whose elements can be equal without having the same bytes go through the element
   // comparison, the others through the cheaper byte comparison.
   if (type.getTagCode() & 1)
      return codegen::arrayrules::hasLooselyEqualElements(type) ? ArrayRuntime::compareArrays(loadString(v), loadString(c), type) == 0 : bytesEqual(loadString(v), loadString(c));
   switch (type.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob:
         // Under a collation two texts may be equal although their bytes differ, so the byte test
         // serves only when there is no collator.
         return collator ? StringRuntime::eqStringWithCollation(loadString(v), loadString(c), collator)
                         : bytesEqual(loadString(v), loadString(c));
      case TypeTag::Char1:
         return collator ? StringRuntime::cmpChar1WithCollation(load<uint32_t>(v), load<uint32_t>(c), collator) == 0
                         : load<uint32_t>(v) == load<uint32_t>(c);
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::Struct:
      case TypeTag::Int2Vector:
      case TypeTag::OidVector:
      case TypeTag::Geography: return bytesEqual(loadString(v), loadString(c));
      // Needed because matches sends the equality kinds here before it asks isValueless. The
      // answer reads neither address, whereas compare would load 32 bits from both.
      case TypeTag::Void:
      case TypeTag::Unknown: return true;
      default: return compare(type, v, c, collator) == 0;
   }
}

bool isValueless(Type type) { return type.getTag() == TypeTag::Void || type.getTag() == TypeTag::Unknown; }

// A valueless column holds one value, equal to every constant: the kinds that admit equality hold for every row.
bool holdsWithoutValue(uint8_t kind) {
   // With value and constant equal, a bound holds only if it includes the constant: c <= c holds
   // and c < c does not, so a range with even one open end fails. Both callers have already dealt
   // with a NULL constant, so EqualOrIsNull means plain equality here.
   switch (kind) {
      case ScanRestriction::Equal:
      case ScanRestriction::EqualOrIsNull:
      case ScanRestriction::LessEqual:
      case ScanRestriction::GreaterEqual:
      case ScanRestriction::BetweenClosed: return true;
      default: return false;
   }
}

}

// Unpacks the pointers that the restriction keeps as raw bytes: the hash table at the start of
// value1, the key bits one pointer further, the key's type in value2. They are only borrowed, so
// table, type and bits must outlive the probe.
HashTableKeyProbe PartitionScanKernels::probeOf(const ScanRestriction& r) {
   if (!r.keyBitsOnly) return HashTableKeyProbe(*load<const HashTable*>(r.value1), load<const Type*>(r.value2), r.collator);
   // Stands in when the scan has made no key bits, so that the probe still receives an address. It
   // is static because that address leaves the function with the returned probe.
   static constexpr HashTableKeyBits noBits{};
   const auto* bits = load<const HashTableKeyBits*>(r.value1 + sizeof(void*));
   return HashTableKeyProbe(*load<const HashTable*>(r.value1), load<const Type*>(r.value2), r.collator, 0, bits ? bits : &noBits);
}

namespace {

// The value, stored as its column type has it, occurs as a key of the probed table. A column whose storage class
// is not the key's cannot be tested here: its rows are kept, as the join decides them.
bool probeKey(const ScanRestriction& r, Type type, const uint8_t* value) {
   HashTableKeyProbe probe = PartitionScanKernels::probeOf(r);
   const Type key = *load<const Type*>(r.value2);
   // Answering true only costs the join a row to reject, while false would drop a row it might
   // have matched. Past this line the column has the key's storage class, so the width loaded
   // below fits both.
   if (key.getBasicType() != type.getBasicType()) return true;
   switch (type.getBasicType()) {
      case BasicType::Bool: return probe.contains(load<int8_t>(value));
      case BasicType::Int16: return probe.contains(load<int16_t>(value));
      // Signed and unsigned keys share one lookup, as only the bits matter for equality: an int32
      // of -1 is looked up as 4294967295.
      case BasicType::UInt32:
      case BasicType::Int32: return probe.contains(load<uint32_t>(value));
      case BasicType::UInt64:
      case BasicType::Int64: return probe.contains(load<uint64_t>(value));
      case BasicType::Double: return probe.contains(load<double>(value));
      case BasicType::Fixed128: return probe.contains(load<data128_t>(value));
      case BasicType::Varlen: return probe.contains(loadString(value));
      // There are no bytes to look up, so the table is asked for a NULL key instead.
      case BasicType::Void: return probe.containsNull();
   }
   return true;
}

}

// Settles the kinds that need no ordering first, then the types without a value, then the single
// bounds and last the ranges. The value must not be NULL; matchesNull answers for those.
bool PartitionScanKernels::matches(const ScanRestriction& r, Type type, const uint8_t* value, void* queryState,
   void* threadStatePtr) {
   const Collator* collator = r.collator;
   switch (r.kind) {
      case ScanRestriction::False: return false;
      case ScanRestriction::Equal: return equal(type, value, r.value1, collator);
      // No value that is present equals a NULL constant, and the test comes first so that value1
      // is not compared in that case. matchesNull gives the opposite answer for the same
      // restriction.
      case ScanRestriction::EqualOrIsNull: return !r.value1IsNull && equal(type, value, r.value1, collator);
      case ScanRestriction::Lambda: return scankernels::callLambda(r, false, value, queryState, threadStatePtr);
      case ScanRestriction::HashProbe: return probeKey(r, type, value);
      default: break;
   }
   // Has to come before the range code, which takes whatever kind is left for a range and would
   // compare a column restriction against bounds it does not have.
   if (r.kind > ScanRestriction::HashProbe) return true;
   // Must precede every call of compare, whose default case would read 32 bits that such a column
   // does not hold.
   if (isValueless(type)) return holdsWithoutValue(r.kind);
   switch (r.kind) {
      case ScanRestriction::Less: return compare(type, value, r.value1, collator) < 0;
      case ScanRestriction::LessEqual: return compare(type, value, r.value1, collator) <= 0;
      case ScanRestriction::Greater: return compare(type, value, r.value1, collator) > 0;
      case ScanRestriction::GreaterEqual: return compare(type, value, r.value1, collator) >= 0;
      default: break;
   }
   // The ranges test their lower bound first.
   int lower = compare(type, value, r.value1, collator);
   // Only the four range kinds get this far. For BetweenLeftOpen with bounds 10 and 20, the value
   // 10 gives lower = 0 and is rejected, while 20 gives upper = 0 and passes.
   bool lowerOpen = r.kind == ScanRestriction::BetweenLeftOpen || r.kind == ScanRestriction::BetweenOpen;
   if (lowerOpen ? lower <= 0 : lower < 0) return false;
   int upper = compare(type, value, r.value2, collator);
   bool upperOpen = r.kind == ScanRestriction::BetweenRightOpen || r.kind == ScanRestriction::BetweenOpen;
   return upperOpen ? upper < 0 : upper <= 0;
}

bool PartitionScanKernels::matchesNull(const ScanRestriction& r, void* queryState, void* threadStatePtr) {
   if (r.kind == ScanRestriction::Lambda) {
      // Gives the lambda a readable, aligned address even though the value is flagged as NULL.
      alignas(16) uint8_t scratch[16] = {};
      return scankernels::callLambda(r, true, scratch, queryState, threadStatePtr);
   }
   if (r.kind == ScanRestriction::HashProbe) return PartitionScanKernels::probeOf(r).containsNull();
   // A NULL passes only where the constant is NULL as well; every other comparing kind rejects it.
   return r.kind == ScanRestriction::EqualOrIsNull && r.value1IsNull;
}

namespace {

using scankernels::KernelCall;

// One dispatch per call on the kind and then on the column's value class; the family's kernel runs one loop.
uint32_t* runKernel(const KernelCall& c) {
   const ScanRestriction& r = *c.restriction;
   switch (r.kind) {
      case ScanRestriction::False: return scankernels::runNever(c, false);
      case ScanRestriction::EqualOrIsNull:
         // Only NULL rows can match a NULL constant. Just the nullable form can meet any, so the
         // other two forms keep nothing.
         if (r.value1IsNull) return scankernels::runNever(c, true);
         break;
      case ScanRestriction::Lambda: return scankernels::runLambdaKernel(c);
      case ScanRestriction::HashProbe: return scankernels::runProbeKernel(c);
      default:
         // Kind 13 is tested by refineByColumns; here it keeps every non-NULL value.
         if (r.kind > ScanRestriction::HashProbe) return scankernels::runAlways(c);
         break;
   }
   // From here on the kind is a comparing one with a constant that is not NULL, which the family
   // kernels rely on.
   const Type type = c.attribute->type;
   // Tested before the tag, so that an array is not handed to the kernel of a single value.
   if (type.getTagCode() & 1) return scankernels::runByteStringKernel(c);
   switch (type.getTag()) {
      case TypeTag::Void:
      // Neither loop looks at the column's bytes, and NULL rows fail in both.
      case TypeTag::Unknown: return holdsWithoutValue(r.kind) ? scankernels::runAlways(c) : scankernels::runNever(c, false);
      case TypeTag::Double: return scankernels::runDoubleKernel(c);
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return scankernels::runTextKernel(c);
      // Without a collation a Char1 is compared as its 32-bit code point, so the integer loop
      // serves.
      case TypeTag::Char1: return r.collator ? scankernels::runTextKernel(c) : scankernels::runIntegerKernel(c);
      case TypeTag::Interval:
      case TypeTag::UUID:
      case TypeTag::AclItem: return scankernels::runWideKernel(c);
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::Struct:
      case TypeTag::Int2Vector:
      case TypeTag::OidVector:
      case TypeTag::Geography: return scankernels::runByteStringKernel(c);
      default: return scankernels::runIntegerKernel(c);
   }
}

}

uint32_t* PartitionScanKernels::scanFirstRestriction(const PartitionAttributeEntry& a, const ScanRestriction& r,
   uint32_t* writePosition, uint32_t* halfMark, uint32_t* selectionEnd, uint64_t base, uint64_t& position,
   uint32_t runEnd, const uint8_t* column, void* queryState, void* threadStatePtr) {
   // The braces fill the first six members in their declared order, so reordering KernelCall would
   // break these calls; the members of one form are then set by name.
   KernelCall c{KernelCall::Form::FirstRestriction, &a, &r, column, queryState, threadStatePtr};
   c.write = writePosition;
   c.halfMark = halfMark;
   c.selectionEnd = selectionEnd;
   c.base = base;
   // Passed by address because the loop moves the caller's position past the rows it examined.
   c.position = &position;
   // Rebuilds the 64-bit end from its low 32 bits. The subtraction wraps modulo 2^32: with a base
   // whose low half is 4294967280 and a runEnd of 16 it gives 32, so the end is base + 32 although
   // the low half overflowed. The run must end less than 2^32 tuples after base.
   c.end = base + static_cast<uint32_t>(runEnd - static_cast<uint32_t>(base));
   return runKernel(c);
}

uint32_t* PartitionScanKernels::refine(const PartitionAttributeEntry& a, const ScanRestriction& r, uint32_t* begin,
   uint32_t* output, uint32_t* end, const uint8_t* column, void* queryState, void* threadStatePtr, const HashTableKeyBits* keyBits) {
   KernelCall c{KernelCall::Form::Refine, &a, &r, column, queryState, threadStatePtr};
   c.begin = begin;
   c.stop = end;
   c.output = output;
   c.keyBits = keyBits;
   return runKernel(c);
}

uint32_t* PartitionScanKernels::refineNullable(const PartitionAttributeEntry& a, const ScanRestriction& r, uint32_t* begin,
   uint32_t* output, uint32_t* end, const uint8_t* column, const uint8_t* nullByte, uint32_t nullBytesPerTuple,
   uint32_t nullMask, void* queryState, void* threadStatePtr, const HashTableKeyBits* keyBits) {
   KernelCall c{KernelCall::Form::RefineNullable, &a, &r, column, queryState, threadStatePtr};
   c.begin = begin;
   c.stop = end;
   c.output = output;
   // Already points at this attribute's own null byte, so the loop adds only offset * stride;
   // keepOrdered, in contrast, is given the start of the null bytes and adds each column's
   // nullByte itself.
   c.nullByte = nullByte;
   c.nullStride = nullBytesPerTuple;
   c.nullMask = nullMask;
   c.keyBits = keyBits;
   return runKernel(c);
}

namespace {

// The rows of the selection where the two values of T stand in the order, neither NULL.
template <class T, class Before>
uint32_t* keepOrdered(const PartitionAttributeEntry& a, const PartitionAttributeEntry& b, uint8_t order, uint32_t* begin,
                      uint32_t* output, uint32_t* end, const uint8_t* left, const uint8_t* right, const uint8_t* nulls, uint32_t stride,
                      Before before) {
   // Instantiated once per order, which keeps the choice of the order outside the row loop.
   auto keep = [&](auto holds) {
      for (uint32_t* p = begin; p < end; ++p) {
         const uint64_t offset = *p;
         // A mask of 0 marks a column that cannot be NULL, and its null byte is then not read. For
         // null bit 10 the entry holds nullByte 1 and nullMask 4, that is bit 2 of the second
         // byte.
         const bool isNull = nulls && ((a.nullMask && (nulls[offset * stride + a.nullByte] & a.nullMask)) ||
                                       (b.nullMask && (nulls[offset * stride + b.nullByte] & b.nullMask)));
         *output = *p;
         // The offset is already written, and output moves on by 1 only if the row stays, so the
         // next row overwrites a rejected one. As output never passes p, no unread offset is lost.
         // The && also keeps the values of a NULL row from being loaded.
         output += !isNull && holds(load<T>(left + offset * a.width), load<T>(right + offset * b.width));
      }
   };
   // All four orders are built from before alone, so a class only has to supply one "less than".
   // The last case, less or equal, is "y is not before x".
   switch (order) {
      case ScanRestriction::ColumnsEqual: keep([&](T x, T y) { return !before(x, y) && !before(y, x); }); break;
      case ScanRestriction::ColumnsDiffer: keep([&](T x, T y) { return before(x, y) || before(y, x); }); break;
      case ScanRestriction::ColumnsLess: keep([&](T x, T y) { return before(x, y); }); break;
      default: keep([&](T x, T y) { return !before(y, x); }); break;
   }
   return output;
}

}

// Must accept no type that the switch in refineByColumns lacks, since such a type would end in its
// assertion.
bool PartitionScanKernels::columnsComparable(Type type) {
   if (type.getTagCode() & 1) return false;
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Double: return true;
      // A numeric beyond 18 digits is stored in 128 bits.
      case TypeTag::Numeric: return type.getBasicType() == BasicType::Int64;
      default: return false;
   }
}

uint32_t* PartitionScanKernels::refineByColumns(const PartitionAttributeEntry& a, const PartitionAttributeEntry& b,
   const ScanRestriction& r, uint32_t* begin, uint32_t* output, uint32_t* end, const uint8_t* column, const uint8_t* otherColumn,
   const uint8_t* nulls, uint32_t stride) {
   // The first byte of value2 holds the order code, not a second constant.
   const uint8_t order = r.value2[0];
   // The pointer argument only carries the type T into the generic lambda; it is null and not
   // dereferenced.
   auto ordered = [&](auto* type, auto before) {
      using T = std::remove_pointer_t<decltype(type)>;
      return keepOrdered<T>(a, b, order, begin, output, end, column, otherColumn, nulls, stride, before);
   };
   auto less = [](auto x, auto y) { return x < y; };
   // Only the first column's type picks T, and the other column is read as the same T. Both must
   // therefore share the storage class, and numerics the scale, as the raw integers are compared.
   switch (a.type.getTag()) {
      case TypeTag::SmallInt: return ordered(static_cast<int16_t*>(nullptr), less);
      case TypeTag::Integer: return ordered(static_cast<int32_t*>(nullptr), less);
      case TypeTag::BigInt:
      case TypeTag::Numeric: return ordered(static_cast<int64_t*>(nullptr), less);
      case TypeTag::Date: return ordered(static_cast<uint32_t*>(nullptr), less);
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return ordered(static_cast<uint64_t*>(nullptr), less);
      // NaN after every number and equal to itself, -0 equal to 0, as SQL orders doubles.
      case TypeTag::Double:
         // The plain less used above would find NaN before nothing and nothing before it, so
         // keepOrdered would take NaN as equal to every number.
         return ordered(static_cast<double*>(nullptr), [](double x, double y) { return NumericRuntime::compareDouble(x, y) < 0; });
      // Reached only when a caller has not asked columnsComparable first.
      default: RuntimeException::throwAssertionFailed("a column comparison of a class the scan does not compare");
   }
}

}
