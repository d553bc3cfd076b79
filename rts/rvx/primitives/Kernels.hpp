// The kernels that column storage and expression evaluation call directly, chosen by element width,
// beside their registrations in the primitive registry.
#pragma once

#include "rts/rvx/primitives/Primitive.hpp"

namespace norda::rvx {

// The same-type copy of a column ("col") or of one value to every position ("val") for a value
// width of 1, 2, 4 or 8; RVX_DomainError 40673 and 40674 otherwise.
unary_kernel map_type_type_col(uint64_t width);
unary_kernel map_type_type_val(uint64_t width);
// The gather through 32-bit positions for an element width of 1, 2, 4 or 8; 40669 otherwise.
binary_kernel map_fetch_ulng_col_type_col(uint64_t width);
// The same gather of tokens between columns of different heaps: each token is read as its value in
// the source heap and written as that value's token in the target heap; 40670 for other widths.
binary_kernel map_fetch_ulng_col_usr_col(uint64_t width);
// The copy of a token column into a column of another heap, translating every token; 40675 for a
// token width other than 1, 2, 4 or 8.
unary_kernel map_usr_usr_col(uint64_t width);

// The positions whose truth byte has bit 0 set, of a column or of one value.
uint32_t sel_copy_ulng_bit_col(uint32_t count, output_column out, input_column in, const uint32_t* selection);
uint32_t sel_copy_ulng_bit_val(uint32_t count, output_column out, input_column in, const uint32_t* selection);

}
