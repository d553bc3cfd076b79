// The tables that give the built-in SQL functions their catalog names, read by the catalog when it
// builds its namespaces.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace norda {

enum class BuiltinFunctionCategory : uint8_t { Scalar = 0, Aggregate = 1, Window = 2, Table = 3, OrderedSetAggregate = 4 };

// A built-in function code: the category in the low byte, the number within the category in the
// next one. Scalar numbers are one numbering shared by both tables.
constexpr uint32_t builtinFunctionCode(BuiltinFunctionCategory category, uint32_t number) {
   return static_cast<uint32_t>(category) | (number << 8);
}
constexpr BuiltinFunctionCategory builtinFunctionCategory(uint32_t code) {
   return static_cast<BuiltinFunctionCategory>(code & 0xFF);
}
constexpr uint32_t builtinFunctionNumber(uint32_t code) { return (code >> 8) & 0xFF; }

// From the lower-case name to the code; several names may share a code. Read-only.
using BuiltinFunctionTable = std::unordered_map<std::string, uint32_t>;

// The functions of the PostgreSQL-compatible namespace.
const BuiltinFunctionTable& pgCatalogFunctionNames();
// The functions of the calculation dialect's namespace.
const BuiltinFunctionTable& calculationDialectFunctionNames();

}
