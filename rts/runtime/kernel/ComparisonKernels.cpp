// The comparison kernels of the catalog: bytewise texts, numbers across scales and kinds, dates and instants, and
// the other ordered value types.
#include "rts/runtime/kernel/CatalogKernels.hpp"

#include "rts/runtime/kernel/CatalogValues.hpp"
#include "infra/osdep/MergeDouble.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/geography/GeographyRuntime.hpp"
#include "rts/runtime/geography/GeographyValueForms.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "rts/runtime/datetime/ValueText.hpp"
#include "rts/runtime/value/VectorRuntime.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace norda::catalogkernels {

namespace {

using namespace catalogvalues;
using kernelfamilies::isMicroseconds;
using kernelvalues::readDouble;
using kernelvalues::readInteger;

// A text value as its bytes without trailing blanks: character(1) as the UTF-8 bytes of its code
// point (0, a blank, as nothing), kept in the holder.
std::string_view textOfAny(const void* input, Type type, RuntimeString& holder) {
   // Only a char1 value needs storage of its own. Texts of the other families are viewed in place
   // through readText, which already drops the trailing blanks of character(n), and leave the
   // holder as it was.
   if (familyOf(type) != Family::Char1) return readText(input, type);
   uint32_t code;
   std::memcpy(&code, input, 4);
   // The returned view points at the holder's bytes, so the holder has to outlive the view and
   // must not be reassigned while the view is in use.
   holder = StringRuntime::castCharString(code);
   return {holder.data(), holder.length()};
}

// The null flags are read before the values: a NULL operand's slot holds no value.
template <ComparisonKind kind>
void compareKernel(const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context) {
   auto* types = static_cast<const KernelContext*>(context);
   auto* result = static_cast<uint8_t*>(output);
   bool leftIsNull = isNull(leftNull), rightIsNull = isNull(rightNull);
   if constexpr (kind == ComparisonKind::Is || kind == ComparisonKind::IsNot) {
      // Two NULLs are the same and a NULL beside a value is not. The short circuit lets
      // compareValues run only when both slots hold a value. For NULL and NULL, Is gives 1 and
      // IsNot gives 0; for NULL and 5 it is the other way round. The answer itself is never NULL.
      bool same = (leftIsNull && rightIsNull) || (!leftIsNull && !rightIsNull && compareValues(left, types->from, right, types->to) == 0);
      *result = (kind == ComparisonKind::Is) == same;
      *outputNull = false;
      return;
   }
   // The ordering and equality kinds are strict. The result byte is set to 0 along with the null
   // flag, so the output slot has a defined content even when the answer is NULL.
   if (leftIsNull || rightIsNull) {
      *result = 0;
      *outputNull = true;
      return;
   }
   // Here from and to are the types of the left and the right operand, not the source and target
   // of a cast.
   int order = compareValues(left, types->from, right, types->to);
   *outputNull = false;
   // One three-way order serves these kinds, and the template argument keeps just one of the
   // assignments. For 3 and 5 the order is -1, so Equal gives 0 while NotEqual, Less and
   // LessOrEqual give 1.
   if constexpr (kind == ComparisonKind::Equal) *result = order == 0;
   if constexpr (kind == ComparisonKind::NotEqual) *result = order != 0;
   if constexpr (kind == ComparisonKind::Less) *result = order < 0;
   if constexpr (kind == ComparisonKind::LessOrEqual) *result = order <= 0;
}

}

// Returns a value below, equal to or above zero as left sorts before, with or after right. Neither
// pointer may belong to a NULL. Many branches look at the left family alone and read the right
// slot the same way, so the caller must pass comparable types. The order of the branches matters:
// mixed date/time pairs come before the single-family ones, and object identifiers and doubles
// before the scaled integers at the end.
int compareValues(const void* left, Type leftType, const void* right, Type rightType) {
   Family l = familyOf(leftType), r = familyOf(rightType);
   // For a NaN both tests fail and the result would be 0, equal to everything, which is why the
   // double branch deals with NaN before it calls this.
   auto order = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
   if (l == Family::Array) {
      const RuntimeString& a = *static_cast<const RuntimeString*>(left);
      const RuntimeString& b = *static_cast<const RuntimeString*>(right);
      const Type leftElement = elementTypeOf(leftType), rightElement = elementTypeOf(rightType);
      // Numerics of two scales compare by their values.
      if (leftElement.getTag() == TypeTag::Numeric && rightElement.getTag() == TypeTag::Numeric)
         return ArrayRuntime::compareNumericArrays(a, b, leftElement.getSecondModifier(), rightElement.getSecondModifier(), leftType);
      return ArrayRuntime::compareArrays(a, b, leftType);
   }
   if (kernelfamilies::isText(l)) {
      // The holders are declared ahead of the views and live to the end of the block, because the
      // view of a char1 value points into its holder.
      RuntimeString leftHolder, rightHolder;
      std::string_view a = textOfAny(left, leftType, leftHolder), b = textOfAny(right, rightType, rightHolder);
      // Against a character(n) or character(1) value the other text is padded too: its trailing blanks do not count.
      auto padded = [](Type t) { return t.getTag() == TypeTag::Char || t.getTag() == TypeTag::Char1; };
      // The varchar 'ab' followed by two blanks equals the character(4) 'ab', since both are cut
      // to two bytes. Between two varchars nothing is cut, and the longer one sorts after its
      // prefix.
      if (padded(leftType) || padded(rightType)) {
         while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
         while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
      }
      return order(a.compare(b), 0);
   }
   if (l == Family::Geography) return GeographyRuntime::compare(*static_cast<const RuntimeString*>(left), *static_cast<const RuntimeString*>(right));
   if (l == Family::Bytea) return ByteaRuntime::compareByteBlocks(*static_cast<const RuntimeString*>(left), *static_cast<const RuntimeString*>(right));
   // json texts: the shorter is smaller, texts of one length compare by their bytes.
   if (l == Family::JSON) {
      auto* a = static_cast<const RuntimeString*>(left);
      auto* b = static_cast<const RuntimeString*>(right);
      if (a->length() != b->length()) return order(a->length(), b->length());
      // Equality is therefore that of the written text, not of the json value: {"a":1} has 7 bytes
      // and {"a": 1} has 8, so they differ.
      return order(std::string_view(a->data(), a->length()).compare(std::string_view(b->data(), b->length())), 0);
   }
   // Only the left type is handed on, so both structs must have the field layout it describes.
   if (l == Family::Struct) return StructRuntime::compareStruct(*static_cast<const RuntimeString*>(left), *static_cast<const RuntimeString*>(right), leftType);
   // Codes of one enumeration, unsigned: the order of its labels.
   if (l == Family::Enum) return order(*static_cast<const uint32_t*>(left), *static_cast<const uint32_t*>(right));
   // Only bit 0 of a boolean byte counts.
   if (l == Family::Bool) return order(*static_cast<const uint8_t*>(left) & 1, *static_cast<const uint8_t*>(right) & 1);
   // A date is the timestamp of its midnight; against a timestamptz, a date or a timestamp is the instant its
   // wall-clock time names in the transaction's zone.
   bool zoned = l != r && (l == Family::TimestampTZ || r == Family::TimestampTZ);
   // Brings either operand to one microsecond scale. The mask keeps the 32-bit day number of a
   // date, which is then multiplied up to its midnight, so day 2 becomes two days' worth of
   // microseconds.
   auto instant = [zoned](const void* value, Family family) {
      uint64_t timestamp =
         family == Family::Date ? (readMicroseconds(value) & 0xFFFFFFFFu) * DateTimeRuntime::microsecondsPerDay : readMicroseconds(value);
      // The shift to UTC happens only when the other operand is a timestamptz. A date against a
      // plain timestamp stays in local time on both sides, and a timestamptz is in UTC already.
      return zoned && family != Family::TimestampTZ ? localToUtc(timestamp) : timestamp;
   };
   // This has to precede the two branches below: they test the left family alone and would
   // otherwise compare a day number with microseconds, or a local time with a UTC instant.
   if (l != r && (l == Family::Date || r == Family::Date || zoned)) return order(instant(left, l), instant(right, r));
   if (l == Family::Date) return order(readInteger(left, leftType), readInteger(right, rightType));
   // The counts are compared as unsigned 64-bit numbers, the form in which readMicroseconds
   // returns them.
   if (isMicroseconds(l)) return order(readMicroseconds(left), readMicroseconds(right));
   if (l == Family::AclItem) {
      // The 16 bytes are copied instead of dereferenced in place, so the slot need not have the
      // alignment of data128_t.
      data128_t a, b;
      std::memcpy(&a, left, 16);
      std::memcpy(&b, right, 16);
      return AclRuntime::compareAclItem(a, b);
   }
   if (l == Family::UUID) {
      data128_t a, b;
      std::memcpy(&a, left, 16);
      std::memcpy(&b, right, 16);
      return UUIDRuntime::compareUUID(a, b);
   }
   if (l == Family::Interval) {
      data128_t a, b;
      std::memcpy(&a, left, 16);
      std::memcpy(&b, right, 16);
      return DateTimeRuntime::compareInterval(a, b);
   }
   // An integer against an object identifier is the identifier of its 32 bits, as the cast to oid makes it.
   if (l == Family::ObjectId || r == Family::ObjectId)
      return order(static_cast<uint32_t>(readInteger(left, leftType)), static_cast<uint32_t>(readInteger(right, rightType)));
   // One double operand is enough to compare as doubles. The other side is passed as its integer
   // and a negative power of ten: a numeric 1.50 of scale 2 is stored as 150 and goes in as 150
   // with exponent -2, an integer with exponent 0.
   if (l == Family::Double || r == Family::Double) {
      auto asDouble = [](const void* v, Type t) {
         return familyOf(t) == Family::Double ? readDouble(v) : mergeDouble(readInteger(v, t), -static_cast<int32_t>(scaleOf(t)));
      };
      double a = asDouble(left, leftType), b = asDouble(right, rightType);
      // NaN equals NaN and sorts above every other value.
      if (std::isnan(a) || std::isnan(b)) return std::isnan(a) ? (std::isnan(b) ? 0 : 1) : -1;
      // Neither side is NaN here, so the two tests settle the order; -0.0 and +0.0 come out equal.
      return order(a, b);
   }
   // With the larger of the two scales rescale only multiplies, so no digit is rounded away. The
   // integer 2 against the numeric 1.99 becomes 200 against 199, and 1.5 of scale 1 against 1.50
   // of scale 2 becomes 150 against 150.
   unsigned scale = std::max(scaleOf(leftType), scaleOf(rightType));
   return order(rescale(readInteger(left, leftType), scaleOf(leftType), scale), rescale(readInteger(right, rightType), scaleOf(rightType), scale));
}

// This and the functions below give each instantiation of compareKernel a plain function with the
// signature of a binary kernel. The query resources go unused.
void equal(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context) {
   compareKernel<ComparisonKind::Equal>(left, leftNull, right, rightNull, output, outputNull, context);
}

void notEqual(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context) {
   compareKernel<ComparisonKind::NotEqual>(left, leftNull, right, rightNull, output, outputNull, context);
}

// Unlike equal, this answers for NULL operands as well, so its result can stand where a plain true
// or false is needed.
void same(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context) {
   compareKernel<ComparisonKind::Is>(left, leftNull, right, rightNull, output, outputNull, context);
}

void notSame(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context) {
   compareKernel<ComparisonKind::IsNot>(left, leftNull, right, rightNull, output, outputNull, context);
}

// Exchanging the operands turns this into greater-than, but the types in the context must be
// exchanged with them, because from describes the left slot.
void less(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context) {
   compareKernel<ComparisonKind::Less>(left, leftNull, right, rightNull, output, outputNull, context);
}

// For doubles this follows compareValues and not the C++ operator: NaN <= NaN is true here, and so
// is 1 <= NaN.
void lessOrEqual(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull, void* context) {
   compareKernel<ComparisonKind::LessOrEqual>(left, leftNull, right, rightNull, output, outputNull, context);
}

}
