// Stream identities and the checked reads every reader of a window goes through.
#include "rts/rvx/data/DataStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/ValueAccelerator.hpp"

#include <cstring>

std::atomic<uint64_t> DataStream::nextId{0};

// Ids start at 1, and the atomic increment keeps streams made on different threads distinct. The
// name pointer is stored, not copied, so the text must outlive the stream.
DataStream::DataStream(const char* name) : id(++nextId), name(name) {}

// Pure virtual in the class, yet derived destructors call it, so it needs a body.
DataStream::~DataStream() = default;

void DataStream::Append(const void*, uint64_t length) {
   if (length) throw norda::rvx::RVX_InvalidArgument(40257, std::string(GetName()) + "::Append(input_buffer)");
}

void DataStream::Resize(uint64_t size) {
   if (size != GetSize()) throw norda::rvx::RVX_InvalidArgument(40263, std::string(GetName()) + "::Resize");
}

// Returns the previous accelerator, now owned by the caller; passing null detaches it.
std::unique_ptr<norda::rvx::usraccel> DataStream::SetAccelerator(std::unique_ptr<norda::rvx::usraccel> attached) {
   std::swap(attached, accelerator);
   return attached;
}

void DataStream::CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const {
   std::memcpy(destination, source, length);
}

const uint8_t* DataStream::GetInput(uint64_t offset) const {
   // An offset equal to the resident length passes and gives an end pointer that must not be read.
   if (GetResidentLength() < offset) throw norda::rvx::RVX_InvalidArgument(40738, "DataStream::GetInput");
   return GetInputUnchecked(offset);
}

void DataStream::ReadResident(uint64_t offset, uint64_t length, void* destination) const {
   uint64_t resident = GetResidentLength();
   // Subtracting after the first test avoids the overflow offset + length could have.
   if (offset > resident || resident - offset < length) throw norda::rvx::RVX_InvalidArgument(40738, "DataStream::GetInput");
   if (length) CopyUnchecked(GetInputUnchecked(offset), length, destination);
}

void DataStream::ReadAt(uint64_t offset, uint64_t length, void* destination) {
   // Checked before Seek, so a refused read leaves the window where it was.
   if (offset > GetSize() || GetSize() - offset < length)
      throw norda::rvx::RVX_InvalidArgument(40738, "DataStream::GetInput");
   Seek(offset, length, false);
   ReadResident(0, length, destination);
}
