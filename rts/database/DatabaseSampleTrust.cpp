// Whether the samples of a database may come from a version that wrote untrustworthy ones.
#include "rts/database/Database.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/runtime/sampling/Sampling.hpp"

namespace norda {

bool Sampling::isSamplePotentiallyCorrupt(const Database& database) {
   const ObjectStore& store = database.getObjectStore();
   // A database without a file has only samples of this program.
   if (!store.isBound()) return false;
   return isVersionPotentiallyCorrupt(store.getCreationNordaVersion()) ||
      isVersionPotentiallyCorrupt(store.getLastModifiedNordaVersion());
}

}
