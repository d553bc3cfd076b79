// The equality kernels of same-type operands: "map" writes 1, 0 or the null marker 0x80 per visited
// row, "sel" the ids of the rows that are equal and not null. One template over the type, the two
// operand modes and the kind, instantiated for every builtin type in registration order.
#include "rts/rvx/primitives/PrimitiveResult.hpp"
#include "rts/rvx/primitives/Primitive.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/types/ScalarType.hpp"

#include <cstring>

namespace norda::rvx {

namespace {

inline constexpr uint8_t nullMarker = 0x80;

template <typename Scalar, bool Value>
typename Scalar::Number element(const input_column& operand, uint32_t row) {
   typename Scalar::Number x;
   std::memcpy(&x, operand.data + (Value ? 0 : uint64_t(row) * Scalar::W), Scalar::W);
   return x;
}

template <typename Scalar>
bool isNullElement(typename Scalar::Number x) {
   return std::memcmp(&x, &Scalar::sentinel, Scalar::W) == 0;
}

// Operand a is the floating or the wider type: b's value is converted to a's number (sign or zero
// extension by b's own type, a single rounding to a floating type) and compared there. Reals by IEEE
// equality, so -0.0 equals 0.0 and NaNs equal nothing.
template <typename A, typename B>
bool equalElements(typename A::Number x, typename B::Number y) {
   // A date stands for the first tick of its day.
   if constexpr (std::is_same_v<A, datetimetype> && std::is_same_v<B, datetype>) return x == uint64_t(y) * 864000000ull;
   else return x == static_cast<typename A::Number>(y);
}

// Writes what result (1, 0 or the null marker) gives each visited row: "sel" the ids of the rows it
// gives 1, "map" the byte per row with the output's not-null flag; returns the rows written.
template <bool Select, typename Result>
uint32_t writeEqualities(uint32_t count, output_column& out, const uint32_t* selection, bool nullFree, const Result& result) {
   if constexpr (Select) {
      auto* ids = reinterpret_cast<uint32_t*>(out.data);
      uint32_t kept = 0;
      forEachRow(count, selection, [&](uint32_t row) {
         ids[kept] = row;
         kept += result(row) & 1;
      });
      return kept;
   } else {
      forEachRow(count, selection, [&](uint32_t row) { out.data[row] = result(row); });
      if (nullFree) *out.flags |= notNullFlag;
      else *out.flags &= static_cast<uint8_t>(~notNullFlag);
      return count;
   }
}

template <typename A, typename B, bool LeftValue, bool RightValue, bool Select>
uint32_t equalityKernel(uint32_t count, output_column out, input_column a, input_column b, const uint32_t* selection) {
   if (a.width != A::W || b.width != B::W) brokenContract("eq");
   bool nullFree = (a.flags & notNullFlag) && (b.flags & notNullFlag);
   auto result = [&](uint32_t row) -> uint8_t {
      auto x = element<A, LeftValue>(a, row);
      auto y = element<B, RightValue>(b, row);
      uint8_t equal = equalElements<A, B>(x, y) ? 1 : 0;
      // Each side is null by its own type, before any conversion.
      if (nullFree) return equal;
      return isNullElement<A>(x) || isNullElement<B>(y) ? nullMarker : equal;
   };
   return writeEqualities<Select>(count, out, selection, nullFree, result);
}

// The narrower or integer operand first: the kernel of the other order with the operands exchanged.
template <typename A, typename B, bool LeftValue, bool RightValue, bool Select>
uint32_t exchangedEqualityKernel(uint32_t count, output_column out, input_column a, input_column b, const uint32_t* selection) {
   return equalityKernel<B, A, RightValue, LeftValue, Select>(count, out, b, a, selection);
}

// The eight members of one ordered pair: each mode pair, "map" before "sel".
template <typename A, typename B, bool Exchanged>
void registerEquality(const char16_t* left, const char16_t* right) {
   auto add = [&](const char16_t* leftMode, const char16_t* rightMode, binary_kernel map, binary_kernel sel) {
      registerKernel<binary_kernel>(u"map", u"eq", u"bit", {{left, leftMode}, {right, rightMode}}, map);
      registerKernel<binary_kernel>(u"sel", u"eq", u"ulng", {{left, leftMode}, {right, rightMode}}, sel);
   };
   if constexpr (Exchanged) {
      add(u"col", u"col", &exchangedEqualityKernel<A, B, false, false, false>, &exchangedEqualityKernel<A, B, false, false, true>);
      add(u"col", u"val", &exchangedEqualityKernel<A, B, false, true, false>, &exchangedEqualityKernel<A, B, false, true, true>);
      add(u"val", u"col", &exchangedEqualityKernel<A, B, true, false, false>, &exchangedEqualityKernel<A, B, true, false, true>);
      add(u"val", u"val", &exchangedEqualityKernel<A, B, true, true, false>, &exchangedEqualityKernel<A, B, true, true, true>);
   } else {
      add(u"col", u"col", &equalityKernel<A, B, false, false, false>, &equalityKernel<A, B, false, false, true>);
      add(u"col", u"val", &equalityKernel<A, B, false, true, false>, &equalityKernel<A, B, false, true, true>);
      add(u"val", u"col", &equalityKernel<A, B, true, false, false>, &equalityKernel<A, B, true, false, true>);
      add(u"val", u"val", &equalityKernel<A, B, true, true, false>, &equalityKernel<A, B, true, true, true>);
   }
}

// A pair in both orders: a the floating or wider type.
template <typename A, typename B>
void registerMixedEquality(const char16_t* a, const char16_t* b) {
   registerEquality<A, B, false>(a, b);
   registerEquality<B, A, true>(b, a);
}

// Token columns: rows are equal when the values their tokens stand for in their own heaps are, by
// the comparison of the left value's type. The left operand is the wider token type; the narrower
// order calls it with the operands exchanged.
template <uint64_t LeftWidth, uint64_t RightWidth, bool LeftValue, bool RightValue, bool Select>
uint32_t tokenEqualityKernel(uint32_t count, output_column out, input_column a, input_column b, const uint32_t* selection) {
   if ((!LeftValue && a.width != LeftWidth) || (!RightValue && b.width != RightWidth) || !a.heap || !b.heap ||
      !a.heap->GetType() || !b.heap->GetType())
      brokenContract("eq usr");
   bool nullFree = (a.flags & notNullFlag) && (b.flags & notNullFlag);
   typed_value left, right;
   auto result = [&](uint32_t row) -> uint8_t {
      b.heap->ReadValue(loadLittleEndian(b.data + (RightValue ? 0 : uint64_t(row) * RightWidth), RightWidth), right);
      a.heap->ReadValue(loadLittleEndian(a.data + (LeftValue ? 0 : uint64_t(row) * LeftWidth), LeftWidth), left);
      uint8_t equal = left.type->compare(left, right) == 0 ? 1 : 0;
      if (nullFree) return equal;
      return left.isNull() || right.isNull() ? nullMarker : equal;
   };
   return writeEqualities<Select>(count, out, selection, nullFree, result);
}

template <uint64_t LeftWidth, uint64_t RightWidth, bool LeftValue, bool RightValue, bool Select>
uint32_t exchangedTokenEqualityKernel(uint32_t count, output_column out, input_column a, input_column b, const uint32_t* selection) {
   return tokenEqualityKernel<RightWidth, LeftWidth, RightValue, LeftValue, Select>(count, out, b, a, selection);
}

template <uint64_t LeftWidth, uint64_t RightWidth, bool LeftValue, bool RightValue, bool Select>
constexpr binary_kernel tokenKernel() {
   if constexpr (LeftWidth >= RightWidth) return &tokenEqualityKernel<LeftWidth, RightWidth, LeftValue, RightValue, Select>;
   else return &exchangedTokenEqualityKernel<LeftWidth, RightWidth, LeftValue, RightValue, Select>;
}

template <uint64_t LeftWidth, uint64_t RightWidth>
void registerTokenEquality(const char16_t* left, const char16_t* right) {
   auto add = [&](const char16_t* leftMode, const char16_t* rightMode, binary_kernel map, binary_kernel sel) {
      registerKernel<binary_kernel>(u"map", u"eq", u"bit", {{left, leftMode}, {right, rightMode}}, map);
      registerKernel<binary_kernel>(u"sel", u"eq", u"ulng", {{left, leftMode}, {right, rightMode}}, sel);
   };
   add(u"col", u"col", tokenKernel<LeftWidth, RightWidth, false, false, false>(), tokenKernel<LeftWidth, RightWidth, false, false, true>());
   add(u"col", u"val", tokenKernel<LeftWidth, RightWidth, false, true, false>(), tokenKernel<LeftWidth, RightWidth, false, true, true>());
   add(u"val", u"col", tokenKernel<LeftWidth, RightWidth, true, false, false>(), tokenKernel<LeftWidth, RightWidth, true, false, true>());
   add(u"val", u"val", tokenKernel<LeftWidth, RightWidth, true, true, false>(), tokenKernel<LeftWidth, RightWidth, true, true, true>());
}

// The result rule of "eq", entered before its first primitive.
const eq_result equalityRule;

const bool registered = [] {
   registerEquality<bittype, bittype, false>(u"bit", u"bit");
   registerEquality<tinytype, tinytype, false>(u"tiny", u"tiny");
   registerEquality<shorttype, shorttype, false>(u"short", u"short");
   registerEquality<longtype, longtype, false>(u"long", u"long");
   registerEquality<biginttype, biginttype, false>(u"bigint", u"bigint");
   registerMixedEquality<shorttype, tinytype>(u"short", u"tiny");
   registerMixedEquality<longtype, tinytype>(u"long", u"tiny");
   registerMixedEquality<biginttype, tinytype>(u"bigint", u"tiny");
   registerMixedEquality<longtype, shorttype>(u"long", u"short");
   registerMixedEquality<biginttype, shorttype>(u"bigint", u"short");
   registerMixedEquality<biginttype, longtype>(u"bigint", u"long");
   registerEquality<floattype, floattype, false>(u"float", u"float");
   registerMixedEquality<floattype, tinytype>(u"float", u"tiny");
   registerMixedEquality<floattype, shorttype>(u"float", u"short");
   registerMixedEquality<floattype, longtype>(u"float", u"long");
   registerMixedEquality<floattype, biginttype>(u"float", u"bigint");
   registerEquality<doubletype, doubletype, false>(u"double", u"double");
   registerMixedEquality<doubletype, tinytype>(u"double", u"tiny");
   registerMixedEquality<doubletype, shorttype>(u"double", u"short");
   registerMixedEquality<doubletype, longtype>(u"double", u"long");
   registerMixedEquality<doubletype, biginttype>(u"double", u"bigint");
   registerMixedEquality<doubletype, floattype>(u"double", u"float");
   registerEquality<uchrtype, uchrtype, false>(u"uchr", u"uchr");
   registerEquality<ushttype, ushttype, false>(u"usht", u"usht");
   registerEquality<ulngtype, ulngtype, false>(u"ulng", u"ulng");
   registerMixedEquality<ushttype, uchrtype>(u"usht", u"uchr");
   registerMixedEquality<ulngtype, uchrtype>(u"ulng", u"uchr");
   registerMixedEquality<ulngtype, ushttype>(u"ulng", u"usht");
   registerEquality<oidtype, oidtype, false>(u"oid", u"oid");
   registerMixedEquality<oidtype, uchrtype>(u"oid", u"uchr");
   registerMixedEquality<oidtype, ushttype>(u"oid", u"usht");
   registerMixedEquality<oidtype, ulngtype>(u"oid", u"ulng");
   registerEquality<datetype, datetype, false>(u"date", u"date");
   registerMixedEquality<datetimetype, datetype>(u"datetime", u"date");
   registerEquality<datetimetype, datetimetype, false>(u"datetime", u"datetime");
   registerEquality<durationtype, durationtype, false>(u"duration", u"duration");
   // Same widths, the wider token first, then the narrower first.
   registerTokenEquality<1, 1>(u"usr1", u"usr1");
   registerTokenEquality<2, 2>(u"usr2", u"usr2");
   registerTokenEquality<4, 4>(u"usr4", u"usr4");
   registerTokenEquality<8, 8>(u"usr8", u"usr8");
   registerTokenEquality<2, 1>(u"usr2", u"usr1");
   registerTokenEquality<4, 1>(u"usr4", u"usr1");
   registerTokenEquality<8, 1>(u"usr8", u"usr1");
   registerTokenEquality<4, 2>(u"usr4", u"usr2");
   registerTokenEquality<8, 2>(u"usr8", u"usr2");
   registerTokenEquality<8, 4>(u"usr8", u"usr4");
   registerTokenEquality<1, 2>(u"usr1", u"usr2");
   registerTokenEquality<1, 4>(u"usr1", u"usr4");
   registerTokenEquality<1, 8>(u"usr1", u"usr8");
   registerTokenEquality<2, 4>(u"usr2", u"usr4");
   registerTokenEquality<2, 8>(u"usr2", u"usr8");
   registerTokenEquality<4, 8>(u"usr4", u"usr8");
   return true;
}();

}

}
