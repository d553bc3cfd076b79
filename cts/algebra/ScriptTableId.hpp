// The identifiers of the tables a script declares: the variable's index with the top bit set (a negative
// relation id), so that they never meet the identifier of a catalog table in a plan. The low 30 bits are
// the table's index in the temporary-table registry of the script's execution target.
#pragma once

#include <cstdint>

namespace norda::algebra {

inline constexpr uint32_t scriptTableBit = 0x80000000u;

inline constexpr uint32_t scriptTableId(uint32_t variable) { return variable | scriptTableBit; }

// Whether the identifier names a script's table; the marker of no table (all ones) names none.
inline constexpr bool isScriptTableId(uint32_t id) { return (id & scriptTableBit) && id != 0xFFFFFFFFu; }

inline constexpr uint32_t scriptTableIndexMask = 0x3FFFFFFFu;

inline constexpr uint32_t scriptTableVariable(uint32_t id) { return id & scriptTableIndexMask; }

}
