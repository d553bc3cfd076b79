// Owning holder of one file descriptor.
#pragma once

namespace norda::osdep {

class UniqueHandle {
   public:
   static constexpr int invalid = -1;

   UniqueHandle() noexcept = default;
   explicit UniqueHandle(int fd) noexcept : fd(fd) {}
   UniqueHandle(UniqueHandle&& other) noexcept : fd(other.fd) { other.fd = invalid; }
   UniqueHandle& operator=(UniqueHandle&& other) {
      if (this != &other) {
         reset();
         fd = other.fd;
         other.fd = invalid;
      }
      return *this;
   }
   UniqueHandle(const UniqueHandle&) = delete;
   UniqueHandle& operator=(const UniqueHandle&) = delete;
   // Closes the descriptor; a close failure is dropped here because nothing can act on it.
   ~UniqueHandle();

   int get() const noexcept { return fd; }
   bool valid() const noexcept { return fd != invalid; }
   explicit operator bool() const noexcept { return valid(); }
   // Gives up ownership without closing.
   int release() noexcept {
      int result = fd;
      fd = invalid;
      return result;
   }
   // Closes the held descriptor and takes newValue. Linux frees the descriptor even when close
   // fails, so the new value is taken in any case, and then std::system_error "close()"
   // reports the failure.
   void reset(int newValue = invalid);

   private:
   int fd = invalid;
};

}
