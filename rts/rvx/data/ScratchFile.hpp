// A temporary file of the extract engine's own: created empty with a unique name beginning "tmp" in
// the temporary directory, written at the end, read through mapped windows, and removed when its last
// owner lets go of it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norda::rvx {

class ScratchFile {
   public:
   // A directory that cannot take the file is a norda::RuntimeException with the system's SQL state.
   static std::shared_ptr<ScratchFile> create();
   ScratchFile(const ScratchFile&) = delete;
   ScratchFile& operator=(const ScratchFile&) = delete;
   ~ScratchFile();

   const std::string& getPath() const { return path; }
   int getDescriptor() const { return descriptor; }
   // Writes all length bytes at offset; a failed write (a full disk) is a norda::RuntimeException with
   // the system's SQL state, and the bytes past offset are then undefined.
   void write(uint64_t offset, const void* data, uint64_t length);
   // Sets the file's length; new bytes are zero.
   void resize(uint64_t length);

   private:
   ScratchFile(std::string path, int descriptor) : path(std::move(path)), descriptor(descriptor) {}

   std::string path;
   int descriptor;
};

}
