// The buffered input of the external-format scans.
#include "rts/external/ExternalFormatInput.hpp"

#include "infra/util/Setting.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <cstring>

namespace norda {

Setting<unsigned> readBufferSize(SettingOptions::Mutable, "read_buffer_size", "The size of external format scan read buffers.", 65536u);

namespace {
// A 64-byte search from any position up to the data's end stays inside them.
constexpr uint32_t paddingSize = 64;
}

ExternalFormatInput::ExternalFormatInput(QueryResources& resources, ExternalFormatSource& source, bool padded,
                                         std::function<void(uint64_t)> progress)
   : resources(resources), source(source), padded(padded), bufferSize(readBufferSize.get()),
     buffers(RegionAllocator<Buffer>(&resources.memory)), progress(std::move(progress)) {}

ExternalFormatInput::~ExternalFormatInput() = default;

bool ExternalFormatInput::openNextReader() {
   if (reader) {
      // A file or stdin has exactly one reader.
      if (source.getKind() != ExternalFormatSource::Kind::Stream) return false;
      reader.reset();
   }
   reader = source.createReader(resources);
   if (!reader) return false;
   if (source.getKind() != ExternalFormatSource::Kind::Stdin) {
      total += reader->getSize();
      progress(total);
   }
   readNextBuffer();
   return true;
}

bool ExternalFormatInput::readNextBuffer() {
   ++currentBuffer;
   if (buffers.size() < static_cast<uint64_t>(currentBuffer) + 1)
      buffers.emplace_back(bufferSize + (padded ? paddingSize : 0), byte_t(0), RegionAllocator<byte_t>(&resources.memory));
   Buffer& buffer = buffers[currentBuffer];
   uint64_t n = reader->read(buffer.data(), bufferSize);
   // A reused buffer holds earlier data behind a short read.
   if (padded && n < bufferSize) std::memset(buffer.data() + n, 0, paddingSize);
   begin = buffer.data();
   end = begin + n;
   if (source.getKind() == ExternalFormatSource::Kind::Stdin) progress(reader->getSize());
   return n != 0;
}

void ExternalFormatInput::skip(const byte_t*& position, uint64_t count) {
   if (count < static_cast<uint64_t>(end - position)) {
      position += count;
      return;
   }
   uint64_t beyond = count - static_cast<uint64_t>(end - position);
   position = end;
   reader->skip(beyond);
}

const byte_t* ExternalFormatInput::take(const byte_t*& position, uint64_t count, byte_t* scratch) {
   // No bytes need no buffer, also at the very end of the input.
   if (count == 0) return position;
   if (position == end) {
      if (!readNextBuffer()) return nullptr;
      position = begin;
   }
   uint64_t available = static_cast<uint64_t>(end - position);
   if (available >= count) {
      const byte_t* bytes = position;
      position += count;
      return bytes;
   }
   std::memcpy(scratch, position, available);
   // The rest comes past the buffers; the next read loads a new buffer.
   for (uint64_t got = available; got < count;) {
      uint64_t n = reader->read(scratch + got, count - got);
      if (n == 0) return nullptr;
      got += n;
   }
   position = end;
   return scratch;
}

void ExternalFormatInput::releaseEarlierBuffers() {
   if (currentBuffer <= 0) return;
   // The storage changes places, the bytes stay where they are: begin and end remain valid.
   buffers[0].swap(buffers[currentBuffer]);
   currentBuffer = 0;
}

}
