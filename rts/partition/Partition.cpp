// Row counts of a table's partition.
#include "rts/partition/Partition.hpp"

namespace norda {

uint64_t Partition::getLiveRowCount() const noexcept {
   uint64_t stored = getStoredRowCount();
   uint64_t deleted = getDeletedRowCount();
   return stored > deleted ? stored - deleted : 0;
}

}
