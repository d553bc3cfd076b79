// The byte source a COPY statement reads its input from: a file, an object or the client's input stream.
#pragma once

#include <cstdint>

namespace norda {

// One reader per statement execution, used by one thread at a time.
class ExternalSourceReader {
   public:
   ExternalSourceReader() = default;
   ExternalSourceReader(const ExternalSourceReader&) = delete;
   ExternalSourceReader& operator=(const ExternalSourceReader&) = delete;
   virtual ~ExternalSourceReader();

   // Delivers up to length bytes into destination and returns how many it delivered; fewer only
   // at the end of the input (0 once it is exhausted).
   virtual uint64_t read(void* destination, uint64_t length) = 0;
   // The same without a destination: the bytes are dropped. Returns how many were dropped. By
   // default the bytes are read in pieces of 1024 and discarded.
   virtual uint64_t skip(uint64_t length);
   // Whether the input can be read again from its start.
   virtual bool canRewind() const { return false; }
   // Goes back to the start of the input when canRewind holds; otherwise does nothing.
   virtual void rewind() {}
   // The bytes this reader makes available: a file's whole size, or what a stream has provided so far.
   virtual uint64_t getSize() const = 0;
};

}
