// One restriction of a partition scan as code generation holds it: the column, the comparison mode and the
// one or two values it compares with.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <optional>

namespace norda {
struct Collator;
}

namespace norda::codegen {

struct ScanRestrictionEntry {
   // 0 "false", 1 "=", 2 "is", 3 "<", 4 "<=", 5 ">", 6 ">=", 7 "[]", 8 "(]", 9 "[)", 10 "()", 11 "lambda".
   enum Mode : uint8_t { False = 0, Equal = 1, Is = 2, Less = 3, GreaterEqual = 6, BetweenClosed = 7, BetweenOpen = 10, Lambda = 11 };

   uint32_t attribute = 0;
   uint8_t mode = False;
   SqlValue value;
   // The upper bound of the range modes.
   SqlValue value2;
   // Null: byte-wise comparison.
   const Collator* collation = nullptr;
   // Mode "lambda": the generated predicate (queryState, threadStatePtr, null, pointer to the value) -> Int1, and
   // the query-state pointer of the function the entry was built in, for the row tests generated there.
   ir::IRFunction lambda = ir::IRFunction::None;
   ir::IRValue lambdaQueryState = ir::IRValue::None;
};

// A join's built hash table that a scan tests a column with in the storage, before the row's other columns are
// decoded: rows whose value is no key of the table are dropped. The column's values are stored as the key type holds
// them.
struct ScanFilterProbe {
   uint32_t attribute = 0;
   // The run-time table (a pointer to a norda::HashTable), complete before the scan starts.
   values::RawValue table;
   Type keyType;
   // The collation the table's keys are hashed and compared under; null for none.
   const Collator* collation = nullptr;
   // For a probe that only saves the join above work it does anyway: an Int1 value, whether the storage leaves it
   // out in this run (the table outgrows a core's caches and the scan made no key bits of it); None for a probe the
   // storage always tests.
   ir::IRValue skipped = ir::IRValue::None;
   // The scan's shared key bits of the table (a pointer to a norda::HashTableKeyBits), made before its workers
   // start; None for a probe without.
   values::RawValue keyBits{};
   // For one key of a table of several: the offset of its value behind an entry's header, where every entry has it.
   // The storage then tests the key by the bits alone (skipped says it runs only where they were made).
   std::optional<uint32_t> keyPlace{};
   // With keyPlace, the byte of the key's NULL flag behind the header shifted by 8 over the flag's mask; 0 for a key
   // that is never NULL.
   uint32_t keyNullFlag = 0;
};

}
