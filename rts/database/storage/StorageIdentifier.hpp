// Where a database file lies: its path within a storage provider, and where mapping a database identifier led.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

struct StorageIdentifier {
   std::string path;
   // The name of the storage provider.
   std::string provider;

   // "provider:path", or empty when both are empty.
   std::string toString() const { return path.empty() && provider.empty() ? std::string() : provider + ":" + path; }
   bool operator==(const StorageIdentifier&) const = default;
};

// The outcome of mapping a database identifier to storage.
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
