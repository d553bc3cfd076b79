// The equality kernels of same-type operands: "map" writes 1, 0 or the null marker 0x80 per visited
// row, "sel" the ids of the rows that are equal and not null. One template over the type, the two
// operand modes and the kind, instantiated for every builtin type in registration order.
#include "rts/rvx/primitives/PrimitiveResult.hpp"
#include "rts/rvx/primitives/Primitive.hpp"

#include "rts/rvx/data/TypedValue.hpp"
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
   return true;
}();

}

}
