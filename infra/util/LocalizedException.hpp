// Base of the exceptions of the configuration readers and the JSON family: a std::exception with a message.
#pragma once

#include "infra/util/LocalizedString.hpp"

#include <exception>

namespace norda {

class [[gnu::visibility("default")]] LocalizedException : public std::exception {
   public:
   explicit LocalizedException(LocalizedString&& message);
   LocalizedException(const LocalizedException&) = default;
   ~LocalizedException() override;

   // The message's source-language text.
   const char* what() const noexcept override;

   LocalizedString message;
};

}
