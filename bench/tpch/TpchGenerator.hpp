// The TPC-H data generator: the eight tables at any scale factor as '|'-separated text files (one row a
// line, no trailing delimiter), the same bytes for the same seed and scale factor on any number of threads.
#pragma once

#include <cstdint>
#include <string>

namespace norda::tpch {

struct GeneratorOptions {
   double scaleFactor = 1.0;
   uint64_t seed = 1;
   // Where <table>.tbl files are written; created when missing.
   std::string directory;
   // 0 takes one thread per processor.
   unsigned threads = 0;
};

// Writes every table's file. Throws a RuntimeException when a file cannot be written or the scale
// factor is not positive.
void generateTables(const GeneratorOptions& options);

// The retail price of a part in cents, a function of its key alone (line items price their quantity with it).
int64_t partRetailPriceCents(int64_t partKey);
// The key of the i-th (0 to 3) supplier of a part among the given number of suppliers.
int64_t partSupplierKey(int64_t partKey, int64_t i, int64_t suppliers);

}
