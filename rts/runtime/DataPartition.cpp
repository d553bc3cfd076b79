// Construction, growth and addressing of the column-array store of a table partition.
#include "rts/runtime/DataPartition.hpp"

#include "infra/util/MemoryRegion.hpp"

namespace norda {

static_assert(sizeof(MovableMemoryRegion) <= DataPartition::regionReserve);

}
