// What an UNLOAD DATABASE statement asks for: the database and how its unload treats other holders.
#pragma once

#include "rts/cluster/DatabaseId.hpp"

namespace norda {

struct UnloadDatabaseDescription {
   DatabaseId database;
   // Defragmenting while unloading is refused when the statement is compiled, so never set.
   bool defragment = false;
   // GRACEFULLY: the unload waits until the other holders give the database back on their own,
   // instead of asking them to.
   bool waitForHolders = false;
};

}
