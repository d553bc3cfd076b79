// The std::error_category "openssl" for OpenSSL's error codes.
#pragma once

#include <string>
#include <system_error>

namespace norda::internal {

class openssl_error_category final : public std::error_category {
   public:
   const char* name() const noexcept override;
   // OpenSSL's text for the code.
   std::string message(int code) const override;
};

// The one process-wide instance, created on first use.
const std::error_category& openssl_category() noexcept;

}
