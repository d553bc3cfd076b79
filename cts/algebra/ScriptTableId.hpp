// The identifiers of the tables a script declares: the variable's index with the top bit set, so that
// they never meet the identifier of a catalog table in a plan.
#pragma once

#include <cstdint>

namespace norda::algebra {

inline constexpr uint32_t scriptTableBit = 0x80000000u;

inline constexpr uint32_t scriptTableId(uint32_t variable) { return variable | scriptTableBit; }

// Whether the identifier names a script's table; the marker of no table (all ones) names none.
inline constexpr bool isScriptTableId(uint32_t id) { return (id & scriptTableBit) && id != 0xFFFFFFFFu; }

inline constexpr uint32_t scriptTableVariable(uint32_t id) { return id & ~scriptTableBit; }

}
