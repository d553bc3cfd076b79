// The OIDs of the collations the engine knows beyond the five fixed ones: four per collator locale (with and
// without case and accent insensitivity) and the two JIS orderings of Japanese, numbered from 1000. pg_collation
// lists them and pg_attribute names a column's collation by them, so both agree on every OID.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norda {

class CollationOidRegistry {
   public:
   struct Entry {
      // The canonical name as rendered, letter case kept.
      std::string name;
      uint32_t oid;
   };
   using Entries = std::unordered_map<std::string, Entry>;

   static constexpr uint32_t firstOid = 1000;

   CollationOidRegistry();

   // The entry of a name whose ASCII letters are lower case; null when the registry has none.
   const Entry* find(std::string_view lowerCasedName) const;
   const Entries& getEntries() const noexcept { return entries; }

   private:
   // Keyed by the canonical name with A-Z lower-cased; the first insertion of a key stays.
   Entries entries;
};

// The process's registry, built by its first caller; read without a lock afterwards.
const CollationOidRegistry& getCollationOidRegistry();

// The identifiers pg_collation lists, the five fixed ones and the registry's, in ascending order.
std::vector<uint32_t> listedCollationOids();

// The canonical name of a collation as catalog listings show it: the version suffix only for a version that
// is not the default one.
std::string canonicalCollationName(std::string_view name);

}
