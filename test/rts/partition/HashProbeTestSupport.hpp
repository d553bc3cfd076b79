// Test support for scans with hash probes: a join's table of one key column as its generated build stores it.
#pragma once

#include "rts/types/CompactLayout.hpp"
#include "rts/types/Type.hpp"
#include "rts/operator/HashTable.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"

#include <cstring>
#include <optional>
#include <vector>

namespace norda::test {

// The key hashed from its packed words, the entry's key in compact form (a null-flag byte first when the type is
// nullable).
inline void storeKey(HashTable& table, Type type, std::optional<int64_t> key) {
   const uint64_t value = key ? static_cast<uint64_t>(*key) : 0;
   uint64_t word = type.getBasicType() == BasicType::Int32 ? (value & 0xFFFFFFFF) | (type.isNullable() && !key ? uint64_t{1} << 32 : 0) : value;
   std::vector<uint8_t> payload;
   if (type.isNullable()) payload.push_back(key ? 0 : 1);
   if (key) payload.resize(payload.size() + getCompactWidth(type));
   if (key) std::memcpy(payload.data() + payload.size() - getCompactWidth(type), &value, getCompactWidth(type));
   std::vector<uint64_t> words{word};
   if (type.isNullable() && type.getBasicType() == BasicType::Int64) words.push_back(key ? 0 : 1);
   std::memcpy(table.storeInputTupleLazy(TupleHash::finish(TupleHash::ofWords(words.data(), words.size())), static_cast<uint32_t>(payload.size()), 0),
      payload.data(), payload.size());
}

}
