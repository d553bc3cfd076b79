// The in-memory stream: the whole buffer is always resident.
#include "rts/rvx/data/MemoryDataStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>

using norda::rvx::RVX_InvalidArgument;

namespace {
// Where an empty stream's input points: never read, but not null.
const uint8_t placeholder = 0;
}

MemoryDataStream::MemoryDataStream() : MemoryDataStream(std::vector<uint8_t>()) {}

MemoryDataStream::MemoryDataStream(std::vector<uint8_t> bytes)
   : DataStream("MemoryDataStream"), buffer(std::make_shared<std::vector<uint8_t>>(std::move(bytes))) {}

// Used by Fork: the new stream shares the buffer and is read-only from the start.
MemoryDataStream::MemoryDataStream(std::shared_ptr<std::vector<uint8_t>> buffer, uint64_t position)
   : DataStream("MemoryDataStream"), buffer(std::move(buffer)), position(position), writable(false) {}

const uint8_t* MemoryDataStream::GetInputUnchecked(uint64_t offset) const {
   // An empty vector's data() may be null, hence the placeholder.
   return buffer->empty() ? &placeholder : buffer->data() + position + offset;
}

uint64_t MemoryDataStream::Seek(uint64_t offset, uint64_t, bool) {
   // An offset equal to the size is allowed and leaves 0 bytes.
   if (offset > buffer->size()) throw RVX_InvalidArgument(40264, "MemoryDataStream::Seek");
   position = offset;
   return buffer->size() - offset;
}

// Returns 0 because nothing is freed: the buffer is the only copy of the bytes, and a later Seek
// can go back into it.
uint64_t MemoryDataStream::Release() {
   position = buffer->size();
   return 0;
}

// Both streams share one buffer, so forking ends writing on this one for good; otherwise an Append
// could reallocate the bytes under the other. Without freeze the call is refused, not served with
// a copy.
std::shared_ptr<DataStream> MemoryDataStream::Fork(bool freeze) {
   if (!freeze) throw RVX_InvalidArgument(40259, "MemoryDataStream::Fork");
   writable = false;
   return std::shared_ptr<DataStream>(new MemoryDataStream(buffer, position));
}

void MemoryDataStream::Append(const void* data, uint64_t length) {
   // Comes before the writable check, so an empty append succeeds on a frozen stream as well.
   if (!length) return;
   if (!writable) throw RVX_InvalidArgument(40257, "MemoryDataStream::Append(input_buffer)");
   const uint8_t* bytes = static_cast<const uint8_t*>(data);
   // May reallocate, which invalidates pointers from GetInputUnchecked and GetOutput; the position
   // stays where it is.
   buffer->insert(buffer->end(), bytes, bytes + length);
}

void MemoryDataStream::Resize(uint64_t size) {
   // Keeping the size is allowed on a frozen stream.
   if (size == buffer->size()) return;
   if (!writable) throw RVX_InvalidArgument(40263, "MemoryDataStream::Resize");
   // Growth adds zero bytes. Shrinking from 10 to 6 with the position at 8 pulls the position back
   // to 6.
   buffer->resize(size);
   position = std::min(position, size);
}

uint8_t* MemoryDataStream::GetOutput(uint64_t offset) {
   if (!writable || offset > GetResidentLength()) throw RVX_InvalidArgument(40257, "MemoryDataStream::GetOutput");
   // Counted from the position, not from the buffer's start.
   return buffer->data() + position + offset;
}
