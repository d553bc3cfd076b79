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
   // Completes the output once everything is written.
   virtual void finish() = 0;
};

}
