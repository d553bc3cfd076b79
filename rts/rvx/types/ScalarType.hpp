// The fixed-width types: a value is the little-endian bytes of one machine number, one bit pattern of
// which is the type's null. One template serves all fourteen builtin types; the table at the end
// names its members.
#pragma once

#include "rts/rvx/types/Builtin.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

namespace norda::rvx {

// How a member reads and writes its text and orders its numbers.
enum class ScalarForm { bit, tiny, uchr, integer, real, date, datetime, duration };

template <typename T, ScalarForm Form>
class scalartype final : public builtin {
   public:
   using Number = T;
   static constexpr uint64_t W = sizeof(T);
   using Bits = std::conditional_t<W == 1, uint8_t, std::conditional_t<W == 2, uint16_t, std::conditional_t<W == 4, uint32_t, uint64_t>>>;

   static constexpr Bits sentinelBits() {
      if constexpr (Form == ScalarForm::bit) return 0x80;
      else if constexpr (Form == ScalarForm::real) return W == 4 ? Bits(0x7FC10000u) : Bits(0x7FF9000000000000ull);
      else if constexpr (std::is_signed_v<T>) return Bits(Bits(1) << (8 * W - 1));
      else return std::numeric_limits<Bits>::max();
   }
   static constexpr T sentinel = std::bit_cast<T>(sentinelBits());

   using builtin::builtin;

   bool parse(typed_value& out, uint32_t begin, uint32_t end, const char* text) const override;
   std::istream& read(std::istream& in, typed_value& out) const override;
   std::ostream& write(std::ostream& os, const typed_value& value) const override;
   bool accepts(const typed_value& value) const override;
   typed_value& convert(typed_value& out, const typed_value& value) const override;
   void hash_column(uint32_t count, output_column out, input_column in, const uint32_t* selection) const override;
   uint32_t hash(const typed_value& value) const override;
   void compare_column(uint32_t count, output_column out, input_column a, input_column b,
      const uint32_t* selection) const override;
   int32_t compare(const typed_value& a, const typed_value& b) const override;
   void store(output_column out, uint64_t row, const typed_value& value) const override;
   void fetch(input_column in, uint64_t row, typed_value& out) const override;
   typed_value& null_value(typed_value& out) const override;

   // An integer member's number from v read as a double, truncated as the processor does; false
   // when v has no double.
   std::pair<bool, T> convert_through_double(const typed_value& v) const;
};

using bittype = scalartype<int8_t, ScalarForm::bit>;
using tinytype = scalartype<int8_t, ScalarForm::tiny>;
using shorttype = scalartype<int16_t, ScalarForm::integer>;
using longtype = scalartype<int32_t, ScalarForm::integer>;
using biginttype = scalartype<int64_t, ScalarForm::integer>;
using uchrtype = scalartype<uint8_t, ScalarForm::uchr>;
using ushttype = scalartype<uint16_t, ScalarForm::integer>;
using ulngtype = scalartype<uint32_t, ScalarForm::integer>;
using oidtype = scalartype<uint64_t, ScalarForm::integer>;
using floattype = scalartype<float, ScalarForm::real>;
using doubletype = scalartype<double, ScalarForm::real>;
using datetype = scalartype<uint32_t, ScalarForm::date>;
using datetimetype = scalartype<uint64_t, ScalarForm::datetime>;
using durationtype = scalartype<int64_t, ScalarForm::duration>;

// A non-null value's number read as a double, through the builtin double type's conversion.
double as_double(const typed_value& value);

}
