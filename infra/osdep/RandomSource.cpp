// The system's random source on Linux: getrandom(2), which blocks only until the kernel's pool is initialised.
#include "infra/osdep/RandomSource.hpp"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace norda {

uint32_t randomDeviceValue() {
   uint32_t value = 0;
   ssize_t read;
   do {
      read = getrandom(&value, sizeof value, 0);
   } while (read < 0 && errno == EINTR);
   if (read != static_cast<ssize_t>(sizeof value)) throw std::out_of_range("invalid random_device value");
   return value;
}

}
