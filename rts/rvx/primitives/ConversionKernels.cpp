// The conversion and copy kernels between the builtin numeric types: one template over source,
// target, operand mode and rule, instantiated for every row of the table below, which is also the
// order of their registration.
#include "rts/rvx/primitives/Kernels.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/types/ScalarType.hpp"

#include <cstring>

namespace norda::rvx {

namespace {

// How a kernel reads its operand: col has one number per row, val one number that serves all rows,
// vir one start number to which the row number is added.
enum class Mode { col, val, vir };

template <typename Scalar>
using Number = typename Scalar::Number;

// Comparing bytes instead of using == makes one exact bit pattern the null: a NaN pattern would
// match itself, and 0.0 and -0.0 stay distinct.
template <typename Scalar>
bool isNullNumber(Number<Scalar> x) {
   return std::memcmp(&x, &Scalar::sentinel, sizeof(x)) == 0;
}

// A floating-point number truncated as the processor does: out of range and NaN give the most
// negative number of the intermediate.
template <typename Intermediate>
Intermediate truncated(double x) {
   // The minimum is a negative power of two, so both bounds are exact doubles. The maximum would
   // not do as a bound: for int64_t, 2^63 - 1 has no exact double and rounds up to 2^63.
   constexpr double low = static_cast<double>(std::numeric_limits<Intermediate>::min());
   constexpr double high = -low;
   // The negated test also catches NaN, for which both comparisons are false. For int32_t,
   // 2147483647.5 passes and truncates to 2147483647, while 2147483648.0 gives -2147483648.
   // Casting an out-of-range double directly would be undefined behaviour.
   if (!(x >= low && x < high)) return std::numeric_limits<Intermediate>::min();
   return static_cast<Intermediate>(x);
}

// Converts one number that is known not to be null; the branch is picked at compile time from the
// two types. The caller handles the sentinel, because here it would be converted like an ordinary
// number.
template <typename Source, typename Target>
Number<Target> convertNumber(Number<Source> x) {
   using S = Number<Source>;
   using T = Number<Target>;
   // Tested first, since the general integer branch at the end would keep the bare day number. Day
   // 2 becomes 1728000000. The equality kernels for datetime and date multiply by the same factor,
   // so the two places must agree.
   if constexpr (std::is_same_v<Source, datetype> && std::is_same_v<Target, datetimetype>) {
      // Midnight of the day.
      return static_cast<T>(x) * 864000000ull;
   } else if constexpr (std::is_floating_point_v<T>) {
      // Rounded to nearest: integers beyond the mantissa, doubles narrowed to floats.
      return static_cast<T>(x);
   } else if constexpr (std::is_floating_point_v<S>) {
      // Narrow targets go through int32_t and then keep the low bytes: 300.7 becomes 300 and, in a
      // signed one-byte target, 44. An out-of-range 3e9 becomes -2147483648, whose low two bytes
      // are zero, so a one- or two-byte target gets 0.
      if constexpr (sizeof(T) == 8) return static_cast<T>(truncated<int64_t>(x));
      else return static_cast<T>(truncated<int32_t>(x));
   } else {
      // Integers keep their low bytes when narrowing, extend by their own signedness when widening;
      // a float target takes the exact value.
      return static_cast<T>(x);
   }
}

// Each result is written at the position of its own row, not packed together, so rows that are not
// visited keep what the output held. The return value is count even when a selection visits fewer
// rows.
template <typename Source, typename Target, Mode M>
uint32_t convertKernel(uint32_t count, output_column out, input_column in, const uint32_t* selection) {
   using S = Number<Source>;
   using T = Number<Target>;
   // The target is written through a typed pointer and so must be aligned for T; operands are read
   // with memcpy and need no alignment.
   auto* target = reinterpret_cast<T*>(out.data);
   if constexpr (M == Mode::vir) {
      S start;
      std::memcpy(&start, in.data, sizeof(S));
      if (out.count < count) brokenContract("map vir");
      // A sequence is computed, not read: start 5 gives row 3 the number 8. The cast back to T
      // wraps unsigned types, so in a one-byte type start 250 gives row 10 the number 4.
      forEachRow(count, selection, [&](uint32_t p) { target[p] = static_cast<T>(start + static_cast<S>(p)); });
      return count;
   } else {
      // Only col mode needs a number for each row, so the operand's count is not checked for val.
      if (in.width != sizeof(S) || out.count < count || (M == Mode::col && in.count < count)) brokenContract("map conversion");
      // In val mode the offset is 0 for every row. In col mode it is computed in 64 bits, as row
      // 536870912 of an 8-byte type already lies 2^32 bytes in.
      auto source = [&](uint32_t p) {
         S x;
         std::memcpy(&x, in.data + (M == Mode::col ? uint64_t(p) * sizeof(S) : 0), sizeof(S));
         return x;
      };
      // A copy to the same type moves the bytes untouched, so the null sentinel survives without a
      // test. This path leaves the output's flags as they are.
      if constexpr (std::is_same_v<Source, Target>) {
         forEachRow(count, selection, [&](uint32_t p) {
            S x = source(p);
            std::memcpy(&target[p], &x, sizeof(S));
         });
      } else if (in.flags & notNullFlag) {
         // With the not-null flag set, no number is compared with the sentinel, so one that
         // happens to have its bit pattern is converted as a plain number. The result is flagged
         // not null in turn.
         forEachRow(count, selection, [&](uint32_t p) { target[p] = convertNumber<Source, Target>(source(p)); });
         *out.flags |= notNullFlag;
      } else {
         // The sentinel of the source type has to be replaced by that of the target type;
         // converting it as a number would generally turn a null into an ordinary value.
         forEachRow(count, selection, [&](uint32_t p) {
            S x = source(p);
            target[p] = isNullNumber<Source>(x) ? Target::sentinel : convertNumber<Source, Target>(x);
         });
      }
      return count;
   }
}

// A token column, or one token, into a token column of the same or a greater width over another
// heap: every token is decoded in the operand's heap and its value put into the result's.
template <uint64_t OperandWidth, uint64_t ResultWidth, bool Value>
uint32_t tokenCopyKernel(uint32_t count, output_column out, input_column in, const uint32_t* selection) {
   // Tokens mean something only in their own heap, so both heaps are required. In val mode the
   // operand's width and count are not checked: OperandWidth bytes are read from its start for
   // every row.
   if (out.width != ResultWidth || out.count < count || (!Value && (in.width != OperandWidth || in.count < count)) || !in.heap ||
      !out.heap)
      brokenContract("map usr");
   constexpr bool widening = OperandWidth < ResultWidth;
   // Only a widening copy of a column that may hold nulls swaps a decoded null for the null of the
   // result heap's type. Copies of equal width hand the decoded value on as it is.
   bool nullAware = widening && !(in.flags & notNullFlag);
   typed_value value, null;
   // The null of the result's type is made once, before the loop, and serves every row.
   out.heap->GetType()->null_value(null);
   forEachRow(count, selection, [&](uint32_t p) {
      in.heap->ReadValue(loadLittleEndian(in.data + (Value ? 0 : uint64_t(p) * OperandWidth), OperandWidth), value);
      uint64_t token = out.heap->GetToken(nullAware && value.isNull() ? null : value);
      storeLittleEndian(out.data + uint64_t(p) * ResultWidth, ResultWidth, token);
   });
   // Set only when widening from an operand flagged not null. An equal-width copy leaves the flags
   // alone even if its operand carries the flag.
   if (widening && !nullAware) *out.flags |= notNullFlag;
   return count;
}

// One row of the registration table. The names are pointers to string literals, which live as long
// as the program, so nothing here is owned.
struct Member {
   const char16_t* target;
   const char16_t* source;
   const char16_t* mode;
   unary_kernel kernel;
};

// The template takes the source type first, but the names come target first, as in the table.
// Swapping either pair would register a kernel under the wrong conversion.
template <typename Source, typename Target>
constexpr Member col(const char16_t* target, const char16_t* source) {
   return {target, source, u"col", &convertKernel<Source, Target, Mode::col>};
}
template <typename Source, typename Target>
constexpr Member val(const char16_t* target, const char16_t* source) {
   return {target, source, u"val", &convertKernel<Source, Target, Mode::val>};
}
// The mode arrives as text, so both variants are instantiated and one is picked at run time; any
// mode other than "val" gets the column variant.
template <uint64_t OperandWidth, uint64_t ResultWidth>
Member tokens(const char16_t* target, const char16_t* source, const char16_t* mode) {
   bool value = mode == std::u16string_view(u"val");
   return {target, source, mode,
      value ? &tokenCopyKernel<OperandWidth, ResultWidth, true> : &tokenCopyKernel<OperandWidth, ResultWidth, false>};
}
// Source and target are the same type, so one code names both. The start number and the sequence
// therefore share one width.
template <typename Scalar>
constexpr Member vir(const char16_t* code) {
   return {code, code, u"vir", &convertKernel<Scalar, Scalar, Mode::vir>};
}

// Both modes of one conversion, "col" first.
#define NORDA_RVX_BOTH(Target, Source, target, source) col<Source, Target>(target, source), val<Source, Target>(target, source)

// A row added here is registered without further code. The table has to stay above the registering
// lambda: objects of one source file are initialized in the order of their definition, and the
// lambda reads these rows while the program starts.
const Member members[] = {
   // Among the signed integers, from the reals, and the same-type copies.
   NORDA_RVX_BOTH(bittype, bittype, u"bit", u"bit"),
   NORDA_RVX_BOTH(tinytype, tinytype, u"tiny", u"tiny"),
   NORDA_RVX_BOTH(tinytype, shorttype, u"tiny", u"short"),
   NORDA_RVX_BOTH(tinytype, longtype, u"tiny", u"long"),
   NORDA_RVX_BOTH(tinytype, biginttype, u"tiny", u"bigint"),
   NORDA_RVX_BOTH(tinytype, floattype, u"tiny", u"float"),
   NORDA_RVX_BOTH(tinytype, doubletype, u"tiny", u"double"),
   NORDA_RVX_BOTH(shorttype, tinytype, u"short", u"tiny"),
   NORDA_RVX_BOTH(shorttype, shorttype, u"short", u"short"),
   NORDA_RVX_BOTH(shorttype, longtype, u"short", u"long"),
   NORDA_RVX_BOTH(shorttype, biginttype, u"short", u"bigint"),
   NORDA_RVX_BOTH(shorttype, floattype, u"short", u"float"),
   NORDA_RVX_BOTH(shorttype, doubletype, u"short", u"double"),
   NORDA_RVX_BOTH(longtype, tinytype, u"long", u"tiny"),
   NORDA_RVX_BOTH(longtype, shorttype, u"long", u"short"),
   NORDA_RVX_BOTH(longtype, longtype, u"long", u"long"),
   NORDA_RVX_BOTH(longtype, biginttype, u"long", u"bigint"),
   NORDA_RVX_BOTH(longtype, floattype, u"long", u"float"),
   NORDA_RVX_BOTH(longtype, doubletype, u"long", u"double"),
   NORDA_RVX_BOTH(biginttype, tinytype, u"bigint", u"tiny"),
   NORDA_RVX_BOTH(biginttype, shorttype, u"bigint", u"short"),
   NORDA_RVX_BOTH(biginttype, longtype, u"bigint", u"long"),
   NORDA_RVX_BOTH(biginttype, biginttype, u"bigint", u"bigint"),
   NORDA_RVX_BOTH(biginttype, floattype, u"bigint", u"float"),
   NORDA_RVX_BOTH(biginttype, doubletype, u"bigint", u"double"),
   NORDA_RVX_BOTH(uchrtype, uchrtype, u"uchr", u"uchr"),
   // Among the unsigned index types, their sequences, and the small integers as floats.
   vir<uchrtype>(u"uchr"),
   NORDA_RVX_BOTH(uchrtype, ushttype, u"uchr", u"usht"),
   NORDA_RVX_BOTH(uchrtype, ulngtype, u"uchr", u"ulng"),
   NORDA_RVX_BOTH(uchrtype, oidtype, u"uchr", u"oid"),
   NORDA_RVX_BOTH(ushttype, uchrtype, u"usht", u"uchr"),
   NORDA_RVX_BOTH(ushttype, ushttype, u"usht", u"usht"),
   vir<ushttype>(u"usht"),
   NORDA_RVX_BOTH(ushttype, ulngtype, u"usht", u"ulng"),
   NORDA_RVX_BOTH(ushttype, oidtype, u"usht", u"oid"),
   NORDA_RVX_BOTH(ulngtype, uchrtype, u"ulng", u"uchr"),
   NORDA_RVX_BOTH(ulngtype, ushttype, u"ulng", u"usht"),
   NORDA_RVX_BOTH(ulngtype, ulngtype, u"ulng", u"ulng"),
   vir<ulngtype>(u"ulng"),
   NORDA_RVX_BOTH(ulngtype, oidtype, u"ulng", u"oid"),
   NORDA_RVX_BOTH(oidtype, uchrtype, u"oid", u"uchr"),
   NORDA_RVX_BOTH(oidtype, ushttype, u"oid", u"usht"),
   NORDA_RVX_BOTH(oidtype, ulngtype, u"oid", u"ulng"),
   NORDA_RVX_BOTH(oidtype, oidtype, u"oid", u"oid"),
   vir<oidtype>(u"oid"),
   NORDA_RVX_BOTH(floattype, tinytype, u"float", u"tiny"),
   // To the reals, and the temporal copies and widening.
   NORDA_RVX_BOTH(floattype, shorttype, u"float", u"short"),
   NORDA_RVX_BOTH(floattype, longtype, u"float", u"long"),
   NORDA_RVX_BOTH(floattype, biginttype, u"float", u"bigint"),
   NORDA_RVX_BOTH(floattype, floattype, u"float", u"float"),
   NORDA_RVX_BOTH(floattype, doubletype, u"float", u"double"),
   NORDA_RVX_BOTH(doubletype, tinytype, u"double", u"tiny"),
   NORDA_RVX_BOTH(doubletype, shorttype, u"double", u"short"),
   NORDA_RVX_BOTH(doubletype, longtype, u"double", u"long"),
   NORDA_RVX_BOTH(doubletype, biginttype, u"double", u"bigint"),
   NORDA_RVX_BOTH(doubletype, floattype, u"double", u"float"),
   NORDA_RVX_BOTH(doubletype, doubletype, u"double", u"double"),
   NORDA_RVX_BOTH(datetype, datetype, u"date", u"date"),
   NORDA_RVX_BOTH(datetimetype, datetype, u"datetime", u"date"),
   NORDA_RVX_BOTH(datetimetype, datetimetype, u"datetime", u"datetime"),
   NORDA_RVX_BOTH(durationtype, durationtype, u"duration", u"duration"),
   // Token columns into token columns of the same or a greater width over another heap.
   tokens<1, 1>(u"usr1", u"usr1", u"col"), tokens<1, 1>(u"usr1", u"usr1", u"val"),
   tokens<1, 2>(u"usr2", u"usr1", u"col"), tokens<1, 2>(u"usr2", u"usr1", u"val"),
   tokens<2, 2>(u"usr2", u"usr2", u"col"), tokens<2, 2>(u"usr2", u"usr2", u"val"),
   tokens<1, 4>(u"usr4", u"usr1", u"col"), tokens<1, 4>(u"usr4", u"usr1", u"val"),
   tokens<2, 4>(u"usr4", u"usr2", u"col"), tokens<2, 4>(u"usr4", u"usr2", u"val"),
   tokens<4, 4>(u"usr4", u"usr4", u"col"), tokens<4, 4>(u"usr4", u"usr4", u"val"),
   tokens<1, 8>(u"usr8", u"usr1", u"col"), tokens<1, 8>(u"usr8", u"usr1", u"val"),
   tokens<2, 8>(u"usr8", u"usr2", u"col"), tokens<2, 8>(u"usr8", u"usr2", u"val"),
   tokens<4, 8>(u"usr8", u"usr4", u"col"), tokens<4, 8>(u"usr8", u"usr4", u"val"),
   tokens<8, 8>(u"usr8", u"usr8", u"col"), tokens<8, 8>(u"usr8", u"usr8", u"val"),
};

#undef NORDA_RVX_BOTH

// A 1, 2, 4 or 8-byte copy kernel of a mode; none for another width.
template <Mode M>
unary_kernel sameTypeCopy(uint64_t width) {
   // The unsigned types merely stand for their widths. As a same-type copy moves bytes without
   // interpreting them, one kernel serves every type of that width, signed, floating or temporal.
   switch (width) {
      case 1: return &convertKernel<uchrtype, uchrtype, M>;
      case 2: return &convertKernel<ushttype, ushttype, M>;
      case 4: return &convertKernel<ulngtype, ulngtype, M>;
      case 8: return &convertKernel<oidtype, oidtype, M>;
      // Null lets each caller raise an error with its own number.
      default: return nullptr;
   }
}

// Turns a column of bits into the ascending or selected row numbers whose bit is set, and returns
// how many there are. Only the lowest bit of a byte counts, so the null marker 0x80 is dropped
// like a 0.
template <bool Value>
uint32_t selectCopy(uint32_t count, output_column out, input_column in, const uint32_t* selection) {
   if (in.width != 1 || out.count < count || (!Value && in.count < count)) brokenContract("sel copy");
   auto* positions = reinterpret_cast<uint32_t*>(out.data);
   uint32_t kept = 0;
   forEachRow(count, selection, [&](uint32_t p) {
      // Every visited row is written, but the slot is kept only if its bit is 1; otherwise the
      // next row overwrites it. Bytes 1, 0, 0x80, 1 leave positions 0 and 3 and return 2. Avoiding
      // a branch this way is why the output needs room for count entries, however few are kept.
      positions[kept] = p;
      kept += (Value ? in.data[0] : in.data[p]) & 1;
   });
   return kept;
}

// Gathers values by position: positions 2, 0 over the source 10, 20, 30 give 30, 10. A selection
// picks rows of the position column, not of the source. The source's not-null flag is added to the
// output, and an existing flag is never cleared.
template <typename Scalar>
uint32_t fetchKernel(uint32_t count, output_column out, input_column positions, input_column source, const uint32_t* selection) {
   constexpr uint64_t W = Scalar::W;
   if (positions.width != 4 || source.width != W || out.count < count || positions.count < count) brokenContract("map fetch");
   forEachRow(count, selection, [&](uint32_t p) {
      uint32_t index;
      std::memcpy(&index, positions.data + uint64_t(p) * 4, 4);
      // Whole values are copied as bytes, so a null sentinel in the source arrives unchanged.
      std::memcpy(out.data + uint64_t(p) * W, source.data + uint64_t(index) * W, W);
   });
   *out.flags |= source.flags & notNullFlag;
   return count;
}

// The token of one value of the source heap in the target heap, in N bytes; the null value becomes
// the all-ones token.
template <uint64_t N>
void translateToken(const input_column& source, uint64_t index, output_column& out, uint64_t row) {
   typed_value value;
   // The index is a row of the source and row a row of the output; in a fetch the two usually
   // differ.
   source.heap->ReadValue(loadLittleEndian(source.data + index * N, N), value);
   storeLittleEndian(out.data + row * N, N, out.heap->GetToken(value));
}

// The fetch for tokens whose source and result have different heaps. Copying the token bytes as
// fetchKernel does would leave numbers that refer to the wrong heap, so each fetched value is
// decoded and given a token of the result's heap.
template <uint64_t N>
uint32_t translatingFetchKernel(uint32_t count, output_column out, input_column positions, input_column source,
   const uint32_t* selection) {
   if (out.width != N || positions.width != 4 || source.width != N || out.count < count || positions.count < count ||
      !source.heap || !out.heap)
      brokenContract("map fetch usr");
   forEachRow(count, selection, [&](uint32_t p) {
      uint32_t index;
      std::memcpy(&index, positions.data + uint64_t(p) * 4, 4);
      translateToken<N>(source, index, out, p);
   });
   *out.flags |= source.flags & notNullFlag;
   return count;
}

// The element type serves as both the second operand and the result, and the positions are always
// a ulng column.
template <typename Scalar>
void registerFetch(const char16_t* code) {
   registerKernel<binary_kernel>(u"map", u"fetch", code, {{u"ulng", u"col"}, {code, u"col"}}, &fetchKernel<Scalar>);
}

template <uint64_t N>
void registerTranslatingFetch(const char16_t* code) {
   registerKernel<binary_kernel>(u"map", u"fetch", code, {{u"ulng", u"col"}, {code, u"col"}}, &translatingFetchKernel<N>);
}

// Registered while the program starts, before any query.
const bool registered = [] {
   // The target is passed twice: a conversion is named after the type it produces, and that type
   // is also its result.
   for (const Member& member : members)
      registerKernel<unary_kernel>(u"map", member.target, member.target, {{member.source, member.mode}}, member.kernel);
   // Registered apart from the table because the result is a list of row numbers, hence ulng, and
   // not a column of the named type.
   registerKernel<unary_kernel>(u"sel", u"copy", u"ulng", {{u"bit", u"col"}}, &sel_copy_ulng_bit_col);
   registerKernel<unary_kernel>(u"sel", u"copy", u"ulng", {{u"bit", u"val"}}, &sel_copy_ulng_bit_val);
   registerFetch<uchrtype>(u"uchr");
   registerFetch<ushttype>(u"usht");
   registerFetch<ulngtype>(u"ulng");
   registerFetch<oidtype>(u"oid");
   registerTranslatingFetch<1>(u"usr1");
   registerTranslatingFetch<2>(u"usr2");
   registerTranslatingFetch<4>(u"usr4");
   registerTranslatingFetch<8>(u"usr8");
   return true;
}();

}

// Picks a copy kernel by width alone, for a caller that has no type name to look up. A width other
// than 1, 2, 4 or 8 fails with 40673.
unary_kernel map_type_type_col(uint64_t width) {
   if (unary_kernel kernel = sameTypeCopy<Mode::col>(width)) return kernel;
   throw RVX_DomainError(40673, "map_type_type_col");
}

unary_kernel map_type_type_val(uint64_t width) {
   if (unary_kernel kernel = sameTypeCopy<Mode::val>(width)) return kernel;
   throw RVX_DomainError(40674, "map_type_type_val");
}

// Returns the same kernels that are registered for the unsigned types; since they only move bytes,
// they fit any element type of the given width.
binary_kernel map_fetch_ulng_col_type_col(uint64_t width) {
   switch (width) {
      case 1: return &fetchKernel<uchrtype>;
      case 2: return &fetchKernel<ushttype>;
      case 4: return &fetchKernel<ulngtype>;
      case 8: return &fetchKernel<oidtype>;
      default: throw RVX_DomainError(40669, "map_fetch_ulng_col_type_col");
   }
}

// The width is that of the source tokens and of the result tokens alike; this fetch does not
// widen.
binary_kernel map_fetch_ulng_col_usr_col(uint64_t width) {
   switch (width) {
      case 1: return &translatingFetchKernel<1>;
      case 2: return &translatingFetchKernel<2>;
      case 4: return &translatingFetchKernel<4>;
      case 8: return &translatingFetchKernel<8>;
      default: throw RVX_DomainError(40670, "map_fetch_ulng_col_usr_col");
   }
}

// Only equal widths over column operands are offered here. The widening copies and the
// single-token ones are reached through their registered names.
unary_kernel map_usr_usr_col(uint64_t width) {
   switch (width) {
      case 1: return &tokenCopyKernel<1, 1, false>;
      case 2: return &tokenCopyKernel<2, 2, false>;
      case 4: return &tokenCopyKernel<4, 4, false>;
      case 8: return &tokenCopyKernel<8, 8, false>;
      default: throw RVX_DomainError(40675, "map_usr_usr_col");
   }
}

uint32_t sel_copy_ulng_bit_col(uint32_t count, output_column out, input_column in, const uint32_t* selection) {
   return selectCopy<false>(count, out, in, selection);
}

uint32_t sel_copy_ulng_bit_val(uint32_t count, output_column out, input_column in, const uint32_t* selection) {
   return selectCopy<true>(count, out, in, selection);
}

}
