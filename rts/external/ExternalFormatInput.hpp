// The buffered byte input that the external-format scans parse: one reader of the source after
// the other, read into a chain of fixed-size buffers from the query's memory region, so that a
// row crossing buffer ends keeps every address taken in it until the row has been handed over.
#pragma once

#include "infra/util/RegionAllocator.hpp"
#include "rts/statement/ExternalSourceReader.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace norda {

class ExternalFormatSource;
class QueryResources;
template <class T>
class Setting;

extern Setting<unsigned> readBufferSize;  // read_buffer_size

// A plain local object of a scan's entry function, used by one thread.
class ExternalFormatInput {
   public:
   using Buffer = std::vector<byte_t, RegionAllocator<byte_t>>;

   // padded puts 64 zero bytes behind the data of every buffer. progress receives the input's
   // size: at every open the total size of a file source's readers, after every buffer the bytes
   // a stdin source received so far; it must not be empty.
   ExternalFormatInput(QueryResources& resources, ExternalFormatSource& source, bool padded, std::function<void(uint64_t)> progress);
   ExternalFormatInput(const ExternalFormatInput&) = delete;
   ExternalFormatInput& operator=(const ExternalFormatInput&) = delete;
   ~ExternalFormatInput();

   // Moves to the source's next reader and reads its first buffer, also when it is empty; false
   // when there is no further reader.
   bool openNextReader();
   // Reads the next chunk of the current reader into the next buffer; true when a byte came.
   bool readNextBuffer();
   // Advances position by count bytes; beyond the current buffer it goes to end and the reader
   // skips the rest.
   void skip(const byte_t*& position, uint64_t count);
   // The count bytes at position, in place when the current buffer holds them, else copied into
   // scratch (room for count bytes) with the missing ones straight from the reader; null when the
   // input ends first. Advances position past them.
   const byte_t* take(const byte_t*& position, uint64_t count, byte_t* scratch);
   // Makes the buffers before the current one reusable, once a row has been handed over.
   void releaseEarlierBuffers();

   QueryResources& resources;
   ExternalFormatSource& source;
   bool padded;
   // None before the first and after the last reader.
   std::unique_ptr<ExternalSourceReader> reader;
   // The buffer holding the current data; -1 before the first read.
   int32_t currentBuffer = -1;
   // Bytes requested per read.
   uint32_t bufferSize;
   std::vector<Buffer, RegionAllocator<Buffer>> buffers;
   // The sizes of the file readers opened so far.
   uint64_t total = 0;
   std::function<void(uint64_t)> progress;
   // The data of the current buffer.
   const byte_t* begin = nullptr;
   const byte_t* end = nullptr;
};

}
