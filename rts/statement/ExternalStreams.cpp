// The out-of-line members of the external source and target interfaces.
#include "rts/statement/ExternalSourceReader.hpp"
#include "rts/statement/ExternalTargetWriter.hpp"

#include <algorithm>

namespace norda {

// Gives source readers a default skip built on their own read, and holds the destructors of both
// stream interfaces.
ExternalSourceReader::~ExternalSourceReader() = default;

uint64_t ExternalSourceReader::skip(uint64_t length) {
   char scratch[1024];
   uint64_t skipped = 0;
   while (skipped < length) {
      // Skipping 2500 bytes asks for 1024, 1024 and 452.
      uint64_t n = read(scratch, std::min<uint64_t>(sizeof(scratch), length - skipped));
      if (n == 0) break;
      skipped += n;
   }
   return skipped;
}

ExternalTargetWriter::~ExternalTargetWriter() = default;

}
