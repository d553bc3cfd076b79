/*
 * Presents a scratch file as a stream with a size of its own, which is not read back from the
 * file. The writing stream moves that size in Append and Resize; a fork copies it and is
 * read-only, so bytes appended later stay outside the fork. Writer and forks share ownership of
 * the file.
 */
#include "rts/rvx/data/ScratchFileDataStream.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"

#include <system_error>

using norda::rvx::RVX_InvalidArgument;

namespace {

constexpr const char* modulePath = "norda/rts/rvx/data/ScratchFileDataStream";

}

ScratchFileDataStream::ScratchFileDataStream(std::shared_ptr<norda::rvx::ScratchFile> file, uint64_t size, bool writable)
   : MappedWindowStream("ScratchFileDataStream", modulePath, "could not read the temporary file '{0}': {1}"), file(std::move(file)), size(size),
     writable(writable) {}

std::shared_ptr<const norda::rvx::MappedView> ScratchFileDataStream::mapWindow(uint64_t offset, uint64_t length) const {
   try {
      return norda::rvx::MappedView::map(file->getDescriptor(), offset, length);
   } catch (const std::system_error& error) {
      norda::RuntimeException::throwFromSystemError(norda::internal::toSqlstate(error.code(), norda::makeSqlstate("58030")),
         norda::LocalizedString(modulePath, "Could not map the temporary file \"{0}\".", file->getPath()), error);
   }
}

// The freeze flag has no effect here: this stream keeps its writable state either way.
std::shared_ptr<DataStream> ScratchFileDataStream::Fork(bool) {
   auto fork = std::make_shared<ScratchFileDataStream>(file, size, false);
   fork->SetId(GetId());
   fork->SetPageLimit(GetPageLimit());
   return fork;
}

void ScratchFileDataStream::Resize(uint64_t newSize) {
   // Tested before writability, so a read-only stream accepts its current size.
   if (newSize == size) return;
   if (!writable) throw RVX_InvalidArgument(40263, "ScratchFileDataStream::Resize");
   file->resize(newSize);
   // A window reaching past a smaller end would show bytes the file no longer has.
   clipWindow(newSize);
   size = newSize;
}

void ScratchFileDataStream::Append(const void* data, uint64_t length) {
   if (!writable) throw RVX_InvalidArgument(40257, "ScratchFileDataStream::Append");
   if (!length) return;
   // The size grows only once the write has succeeded; after a failure the next append starts at
   // the same offset again.
   file->write(size, data, length);
   size += length;
}
