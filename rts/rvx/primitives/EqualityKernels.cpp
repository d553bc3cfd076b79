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

template <typename Scalar>
bool equalElements(typename Scalar::Number x, typename Scalar::Number y) {
   // Reals by IEEE equality (so -0.0 equals 0.0 and NaNs equal nothing), everything else by its bits.
   if constexpr (std::is_floating_point_v<typename Scalar::Number>) return x == y;
   else return std::memcmp(&x, &y, Scalar::W) == 0;
}

template <typename Scalar, bool LeftValue, bool RightValue, bool Select>
uint32_t equalityKernel(uint32_t count, output_column out, input_column a, input_column b, const uint32_t* selection) {
   if (a.width != Scalar::W || b.width != Scalar::W) brokenContract("eq");
   bool nullFree = (a.flags & notNullFlag) && (b.flags & notNullFlag);
   auto result = [&](uint32_t row) -> uint8_t {
      auto x = element<Scalar, LeftValue>(a, row);
      auto y = element<Scalar, RightValue>(b, row);
      uint8_t equal = equalElements<Scalar>(x, y) ? 1 : 0;
      if (nullFree) return equal;
      return isNullElement<Scalar>(x) || isNullElement<Scalar>(y) ? nullMarker : equal;
   };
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

// The eight members of one type: each mode pair, "map" before "sel".
template <typename Scalar>
void registerEquality(const char16_t* code) {
   auto add = [code](const char16_t* left, const char16_t* right, binary_kernel map, binary_kernel sel) {
      registerKernel<binary_kernel>(u"map", u"eq", u"bit", {{code, left}, {code, right}}, map);
      registerKernel<binary_kernel>(u"sel", u"eq", u"ulng", {{code, left}, {code, right}}, sel);
   };
   add(u"col", u"col", &equalityKernel<Scalar, false, false, false>, &equalityKernel<Scalar, false, false, true>);
   add(u"col", u"val", &equalityKernel<Scalar, false, true, false>, &equalityKernel<Scalar, false, true, true>);
   add(u"val", u"col", &equalityKernel<Scalar, true, false, false>, &equalityKernel<Scalar, true, false, true>);
   add(u"val", u"val", &equalityKernel<Scalar, true, true, false>, &equalityKernel<Scalar, true, true, true>);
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
   registerEquality<bittype>(u"bit");
   registerEquality<tinytype>(u"tiny");
   registerEquality<shorttype>(u"short");
   registerEquality<longtype>(u"long");
   registerEquality<biginttype>(u"bigint");
   registerEquality<floattype>(u"float");
   registerEquality<doubletype>(u"double");
   registerEquality<uchrtype>(u"uchr");
   registerEquality<ushttype>(u"usht");
   registerEquality<ulngtype>(u"ulng");
   registerEquality<oidtype>(u"oid");
   registerEquality<datetype>(u"date");
   registerEquality<datetimetype>(u"datetime");
   registerEquality<durationtype>(u"duration");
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
