// The local calendar time of a clock value through the thread-safe C runtime conversion.
#include "infra/osdep/LocalTime.hpp"

#include <cerrno>
#include <system_error>

namespace norda {

void toLocalTime(std::time_t seconds, std::tm& out) {
   errno = 0;
   if (!::localtime_r(&seconds, &out)) {
      // localtime_r sets EOVERFLOW for years outside int; keep a code even if it did not.
      int error = errno ? errno : EOVERFLOW;
      throw std::system_error(error, std::generic_category(), "localtime_r()");
   }
}

}
