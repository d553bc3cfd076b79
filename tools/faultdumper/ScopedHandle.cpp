// Closing a descriptor of the dump writer, or ending the program when that fails.
#include "tools/faultdumper/ScopedHandle.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace norda::faultdumper {

void ScopedHandle::close() noexcept {
   if (fd < 0) return;
   int closing = fd;
   fd = -1;
   if (::close(closing) != 0 && errno != EINTR) {
      int error = errno;
      std::cerr << "Could not close handle " << reinterpret_cast<void*>(static_cast<intptr_t>(closing)) << ": " << error
                << std::endl;
      std::abort();
   }
}

}
