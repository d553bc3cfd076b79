// A writable scratch stream for what the extract engine makes while it works (split runs, copied
// dictionaries, heaps of constants): its bytes stay in memory up to the page limit and move, once, to
// a temporary file of its own when they would grow beyond it, or when the stream is released or
// forked. Users see one DataStream throughout.
#pragma once

#include "infra/util/Spinlock.hpp"
#include "rts/rvx/data/DataStream.hpp"

#include <string>

class TempFileDataStream final : public DelegatedDataStream {
   public:
   // Empty and in memory.
   TempFileDataStream();

   // Moves the bytes to the file first when they are still in memory.
   uint64_t Release() override;
   // A stream over the same bytes with a window of its own, made after the bytes moved to the file
   // (always when freeze is false, when this stream can still be written otherwise); it shares the
   // file, which lives as long as the last stream over it. Safe against another Fork of this stream.
   std::shared_ptr<DataStream> Fork(bool freeze) override;
   // Bytes that would take the size past the page limit move the content to the file first; a content
   // exactly as large as the limit stays in memory.
   void Append(const void* data, uint64_t length) override;
   // A size past the page limit moves the content to the file first.
   void Resize(uint64_t size) override;

   bool IsSpilled() const { return spilled; }
   // The temporary file's name; empty in memory.
   const std::string& GetPath() const { return path; }
   bool IsWritable() const;

   private:
   TempFileDataStream(std::shared_ptr<DataStream> inner, bool spilled, std::string path);
   // Copies the content to a new temporary file, chunk by chunk at the page limit, and reads on from
   // there with the position and resident range it had. When the file cannot be made or written the
   // error leaves and the stream stays in memory as it was.
   void Spill();

   std::string path;
   bool spilled = false;
   norda::Spinlock forkLock;
};
