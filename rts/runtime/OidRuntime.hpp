// Object identifiers as the SQL surface shows them: a session catalog's own objects carry bit 31.
#pragma once

#include <cstdint>

namespace norda {

class OidRuntime {
   public:
   // Catalog OIDs (10000 and more) of a session catalog get bit 31, so that they never equal
   // those of a persisted catalog; every other OID is shown as it is.
   static constexpr uint32_t createQualifiedOId(bool sessionCatalog, uint32_t oid) {
      return sessionCatalog && oid > 9999 ? oid | 0x80000000u : oid;
   }
};

}
