// One conjunct that a table scan evaluates inside the partition, as generated code lays it out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

struct Collator;

// Generated code reaches the restrictions as the records behind a scan's ScanData; the fields are
// addressed by position, so their order and offsets are fixed.
struct ScanRestriction {
   enum Kind : uint8_t {
      False = 0,
      Equal = 1,
      // Equality that, with value1IsNull, selects exactly the NULL values.
      EqualOrIsNull = 2,
      Less = 3,
      LessEqual = 4,
      Greater = 5,
      GreaterEqual = 6,
      // c1 <= v <= c2, c1 < v <= c2, c1 <= v < c2, c1 < v < c2.
      BetweenClosed = 7,
      BetweenLeftOpen = 8,
      BetweenRightOpen = 9,
      BetweenOpen = 10,
      Lambda = 11,
      HashProbe = 12,
      // Two columns of one row compared, value1's first word the other column, value2's first byte the
      // ColumnOrder. Rows where either is NULL fail, as the comparison is not true there. The scan may test it
      // ahead of the row code, which tests the predicate as well: a scan path that does not may keep every row.
      ColumnComparison = 13,
   };
   // Kind 13: attribute = value1's column, attribute <> it, attribute < it, attribute <= it.
   enum ColumnOrder : uint8_t { ColumnsEqual = 0, ColumnsDiffer = 1, ColumnsLess = 2, ColumnsLessEqual = 3 };

   // The most distinct values of a column for which a predicate on it alone is made a generated restriction: a
   // compressed block's dictionary column evaluates it once per entry its rows reach, and with few values each
   // entry stands for many rows.
   static constexpr uint32_t maxTestedCodes = 4096;

   // The generated function a lambda restriction calls: (queryState, threadStatePtr, isNull,
   // the value, the callable record itself).
   using LambdaFunction = bool (*)(void* queryState, void* threadStatePtr, bool isNull, const void* value,
      const void* record);

   uint32_t attribute;
   uint8_t kind;
   bool value1IsNull;
   bool value2IsNull;
   // Kind 12: the probe tests one key of a table of several, by the scan's key bits of it alone.
   uint8_t keyBitsOnly;
   // Null: byte-wise comparison.
   const Collator* collator;
   // Integers in the low bytes, strings as a 16-byte RuntimeString, 128-bit values whole. Kind 12:
   // value1's first word points to the probe hash table, its second to the scan's HashTableKeyBits or is null,
   // value2's first word to the key's SQL type word.
   alignas(8) uint8_t value1[16];
   alignas(8) uint8_t value2[16];
   // Kind 11: the LambdaHolder of the generated predicate, whose first word is the address of the LambdaFunction.
   const void* predicate;
};

static_assert(sizeof(ScanRestriction) == 56 && alignof(ScanRestriction) == 8);
static_assert(offsetof(ScanRestriction, kind) == 4 && offsetof(ScanRestriction, value1IsNull) == 5);
static_assert(offsetof(ScanRestriction, value2IsNull) == 6 && offsetof(ScanRestriction, collator) == 8);
static_assert(offsetof(ScanRestriction, value1) == 16 && offsetof(ScanRestriction, value2) == 32);
static_assert(offsetof(ScanRestriction, predicate) == 48);

}
