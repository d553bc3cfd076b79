// Where mapping a database identifier to storage led: a provider and a path, or nowhere.
#pragma once

#include "rts/database/storage/StorageIdentifier.hpp"

#include <cstdint>

namespace norda {

struct StorageTarget {
   enum class Kind : uint32_t {
      // The default provider; only the path is used.
      Default = 0,
      // The default transient provider; only the path is used.
      DefaultTransient = 1,
      // The identifier names its provider.
      Explicit = 2,
      // No mapping rule applies: there is no storage.
      Unresolved = 3,
   };

   Kind kind = Kind::Unresolved;
   StorageIdentifier identifier;

   bool operator==(const StorageTarget&) const = default;
};

}
