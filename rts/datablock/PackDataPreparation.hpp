// Turning one column of a block into its pack data: the null flag, the sorted table of distinct
// values and one code per row.
#pragma once

#include "rts/datablock/Compressor.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace norda {

class Type;
struct Collator;

// Replaces slot column of packData with the new pack data of that column. The collator counts
// only from database version 1 on (collation-ordered string dictionaries).
void preparePackData(const void* const* columnValues, uint32_t column, const Type* types, const int32_t* nullBitPositions,
                     const Collator* const* collators, std::vector<std::unique_ptr<PackDataBase>>& packData,
                     const uint8_t* nullIndicators, uint32_t tupleCount, uint32_t rowStride, uint16_t databaseVersion);

// Sorts (string, row) pairs into binary order: by their first eight bytes, then fully within each
// group of equal first bytes.
void sortStringPairsBinary(std::vector<std::pair<RuntimeString, uint32_t>>& pairs);

namespace datablock {
// The first database version whose string dictionaries follow the column's collation.
constexpr uint16_t collationOrderedDictionaryVersion = 1;
}

}
