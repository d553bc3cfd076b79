// The byte sink a COPY statement writes its output to: a file, an object or the client's output stream.
#pragma once

#include <cstdint>

namespace norda {

// One writer per statement execution, used by one thread at a time. A writer destroyed
// without finish leaves its output incomplete.
class ExternalTargetWriter {
   public:
   ExternalTargetWriter() = default;
   ExternalTargetWriter(const ExternalTargetWriter&) = delete;
   ExternalTargetWriter& operator=(const ExternalTargetWriter&) = delete;
   virtual ~ExternalTargetWriter();

   virtual void write(const void* data, uint64_t size) = 0;
   // Whether the output goes out row by row (a client's copy stream, one message per row): then
   // every row's bytes are written before endRow, which ends the row.
   virtual bool keepsRowsApart() const { return false; }
   virtual void endRow() {}
   // Completes the output once everything is written.
   virtual void finish() = 0;
};

}
