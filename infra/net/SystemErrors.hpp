// Throwing failed socket and system calls of the transport as std::system_error with the call's name.
#pragma once

#include <boost/system/error_code.hpp>

#include <cerrno>
#include <system_error>

namespace norda::net {

// Boost errors keep their category through the conversion.
[[noreturn]] inline void throwSystemError(const boost::system::error_code& error, const char* what) {
   throw std::system_error(static_cast<std::error_code>(error), what);
}

// For a failed POSIX call: errno in the system category.
[[noreturn]] inline void throwErrno(const char* what) {
   throw std::system_error(errno, std::system_category(), what);
}

}
