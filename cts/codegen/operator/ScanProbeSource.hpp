// A translator whose built hash table the table scan below its probe side tests the scanned rows against in the
// storage, before it decodes their other columns: a hash join's filter probe or prefilter, a group join's prefilter.
#pragma once

#include "cts/codegen/partition/ScanRestrictionEntry.hpp"

#include <cstdint>
#include <optional>

namespace norda::algebra {
class Operator;
}

namespace norda::codegen {

class Pipeline;

class ScanProbeSource {
   public:
   // The built table as a probe that the storage tests the scanned column with, when the column stores its values
   // as the one key's type holds them; none otherwise. A prefilter (the translator looks the rows that pass up
   // again) is taken only while the table stays in a core's caches, or by the key bits the scan makes of it.
   virtual std::optional<ScanFilterProbe> storageProbe(uint32_t column, const Type& stored, bool prefilter) const = 0;
   // Whether the storage can probe the table with the values of a column stored in that type.
   virtual bool probesInStorage(const Type& stored) const = 0;
   // The pipeline that fills the table; it has ended before the scan starts.
   virtual Pipeline& getBuildPipeline() const = 0;
   // The operator whose rerun fills the table again.
   virtual const algebra::Operator& getBuildingOperator() const = 0;

   protected:
   ~ScanProbeSource() = default;
};

}
