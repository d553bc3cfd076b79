// Owner of one file descriptor of the dump writer.
#pragma once

namespace norda::faultdumper {

// Closes its descriptor when it goes out of scope; -1 is not closed. A descriptor that cannot be
// closed (a dump whose last writes may be lost) writes "Could not close handle" and ends the
// program abnormally.
class ScopedHandle {
   public:
   explicit ScopedHandle(int fd = -1) noexcept : fd(fd) {}
   ScopedHandle(const ScopedHandle&) = delete;
   ScopedHandle& operator=(const ScopedHandle&) = delete;
   ~ScopedHandle() { close(); }

   int get() const noexcept { return fd; }
   // Closes the held descriptor and takes the new one.
   void reset(int newFd) noexcept {
      close();
      fd = newFd;
   }
   void close() noexcept;

   private:
   int fd;
};

}
