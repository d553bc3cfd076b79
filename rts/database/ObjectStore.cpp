// The keyed object storage of one database over its storage resource; bound to its main storage resource.
#include "rts/database/ObjectStore.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/database/ServerInfrastructure.hpp"

namespace norda {

GlobalInfrastructure& ObjectStore::getGlobals() const {
   ServerInfrastructure* globals = ServerInfrastructure::get();
   if (!globals)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("norda/rts/database/ObjectStore", "the global infrastructure does not exist"));
   return *globals;
}

}
