// The std::exception that carries a localized message.
#include "infra/util/LocalizedException.hpp"

namespace norda {

LocalizedException::LocalizedException(LocalizedString&& message) : message(std::move(message)) {}

LocalizedException::~LocalizedException() = default;

const char* LocalizedException::what() const noexcept { return message.original(); }

}
