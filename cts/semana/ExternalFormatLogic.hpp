// The format-independent layer over the external formats: one stateless logic object per format
// kind, handed out by kind, and what every format builds to read its data.
#pragma once

#include "cts/algebra/Scan.hpp"
#include "cts/optimizer/ExternalTableStatistics.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class ExperimentalFeature;

namespace algebra {
class ExternalFormatScan;
class ExternalFormatSource;
}

extern ExperimentalFeature externalFormatArrowFeature;   // experimental_external_format_arrow
extern ExperimentalFeature externalFormatParquetFeature; // experimental_external_format_parquet

class ExternalFormatLogic {
   public:
   ExternalFormatLogic() = default;
   ExternalFormatLogic(const ExternalFormatLogic&) = delete;
   ExternalFormatLogic& operator=(const ExternalFormatLogic&) = delete;
   virtual ~ExternalFormatLogic();

   // The process-wide logic of the kind. Arrow and Parquet are refused (0A000) while their
   // experimental gates are off, at every use.
   static const ExternalFormatLogic& forFormat(ExternalFormat kind);

   // The scan of the format over the source (whose ownership passes): one value per column, in
   // order, under the columns' names; the name is what the operator calls its table (empty for
   // COPY FROM) and the column positions become its key. The options must hold the format's own
   // alternative (else std::bad_variant_access). A format that cannot be scanned here raises
   // 0A000 naming it.
   virtual std::unique_ptr<algebra::ExternalFormatScan> createScan(std::string name,
      std::unique_ptr<algebra::ExternalFormatSource> source, std::vector<algebra::ValueColumn> columns,
      const ExternalFormatOptions& options, ExternalTableStatistics statistics,
      std::vector<uint32_t> columnPositions) const = 0;
};

}
