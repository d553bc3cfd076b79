// The resets the format rules apply to delimited-text options, and the equality of extract options.
#include "cts/parser/ExternalFormatOptions.hpp"

namespace norda {

void CSVOptions::setCsvDefaults() {
   delimiter = ',';
   null.clear();
   format = CSVFormat::Csv;
}

void CSVOptions::clearSeparators() {
   delimiter = 0;
   quote = 0;
   escape = 0;
   null.clear();
   format = CSVFormat::Csv;
}

bool RVXOptions::operator==(const RVXOptions& other) const {
   return sanitize == other.sanitize && schema == other.schema && table == other.table &&
          omitNumberOfRecords == other.omitNumberOfRecords && offset == other.offset && limit == other.limit;
}

}
