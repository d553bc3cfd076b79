/*
 * Forwards to an inner stream that begins in memory and is replaced at most once by a file-backed
 * one. Append, Resize, Release and Fork decide when, and Spill makes the switch, carrying over
 * identity, position and resident range. forkLock orders forks against each other only.
 */
#include "rts/rvx/data/TempFileDataStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ScratchFileDataStream.hpp"

#include <algorithm>
#include <mutex>

using norda::rvx::RVX_InvalidArgument;

TempFileDataStream::TempFileDataStream() : DelegatedDataStream(std::make_shared<MemoryDataStream>(), "TempFileDataStream") {}

TempFileDataStream::TempFileDataStream(std::shared_ptr<DataStream> inner, bool spilled, std::string path)
   : DelegatedDataStream(std::move(inner), "TempFileDataStream"), path(std::move(path)), spilled(spilled) {}

bool TempFileDataStream::IsWritable() const {
   if (const auto* memory = dynamic_cast<const MemoryDataStream*>(inner.get())) return memory->IsWritable();
   if (const auto* file = dynamic_cast<const ScratchFileDataStream*>(inner.get())) return file->IsWritable();
   return false;
}

uint64_t TempFileDataStream::Release() {
   if (!spilled) {
      // Moving to the end first leaves Spill an empty resident range to restore, as the window is
      // about to be released anyway.
      inner->Seek(inner->GetSize(), 0, true);
      Spill();
   }
   return inner->Release();
}

std::shared_ptr<DataStream> TempFileDataStream::Fork(bool freeze) {
   std::lock_guard<norda::Spinlock> guard(forkLock);
   // A memory stream can only be forked by freezing it, which would end writing here; once the
   // bytes are in a file, this stream stays writable.
   if (!freeze || IsWritable()) Spill();
   return std::shared_ptr<DataStream>(new TempFileDataStream(inner->Fork(freeze), spilled, path));
}

void TempFileDataStream::Append(const void* data, uint64_t length) {
   const uint64_t limit = GetPageLimit();
   const uint64_t size = GetSize();
   // Testing length first keeps limit - length from wrapping. With a limit of 100 and a size of
   // 60, 40 more bytes stay in memory and 41 spill.
   if (!spilled && (length > limit || size > limit - length)) Spill();
   inner->Append(data, length);
}

void TempFileDataStream::Resize(uint64_t size) {
   if (!spilled && size > GetPageLimit()) Spill();
   inner->Resize(size);
}

void TempFileDataStream::Spill() {
   if (spilled) return;
   const uint64_t position = inner->GetPosition();
   const uint64_t resident = inner->GetResidentLength();
   const uint64_t size = inner->GetSize();
   const uint64_t chunk = std::max<uint64_t>(GetPageLimit(), 1);
   auto file = std::make_shared<ScratchFileDataStream>(norda::rvx::ScratchFile::create(), 0, true);
   file->SetPageLimit(inner->GetPageLimit());
   try {
      for (uint64_t offset = 0; offset < size;) {
         // Seek may make more or fewer bytes resident than asked: the surplus is cut off, and a
         // shortfall takes another round.
         const uint64_t length = std::min(inner->Seek(offset, std::min(chunk, size - offset), false), std::min(chunk, size - offset));
         // Without progress the loop would never end.
         if (!length) throw RVX_InvalidArgument(40178, "TempFileDataStream::Spill");
         file->Append(inner->GetInput(0), length);
         offset += length;
      }
   } catch (...) {
      // Copying moved the old stream's position, so it is put back; inner and spilled are still
      // unchanged at this point.
      inner->Seek(position, resident, false);
      throw;
   }
   file->SetId(inner->GetId());
   // Read before the move below, which leaves file empty.
   path = file->GetFile()->getPath();
   inner = std::move(file);
   spilled = true;
   inner->Seek(position, resident, false);
}
