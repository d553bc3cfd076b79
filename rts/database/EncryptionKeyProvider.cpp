// The plain and base64 encryption key providers.
#include "rts/database/EncryptionKeyProvider.hpp"

#include "infra/util/Base64.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda {

namespace {

// Turns the data part of a key text into key bytes: the method name is mapped to a kind, the kind
// to a provider, and the provider's getKey does the conversion.
constexpr const char* modulePath = "rts/database/EncryptionKeyProvider";

}

std::optional<EncryptionKeyProvider::Kind> EncryptionKeyProvider::kindFromName(std::string_view name) {
   if (name == "plain") return Kind::Plain;
   if (name == "base64") return Kind::Base64;
   return std::nullopt;
}

std::unique_ptr<EncryptionKeyProvider> EncryptionKeyProvider::create(Kind kind) {
   if (kind == Kind::Plain) return std::make_unique<PlainEncryptionKeyProvider>();
   return std::make_unique<Base64EncryptionKeyProvider>();
}

SecureCharVector PlainEncryptionKeyProvider::getKey(std::string_view data) const { return SecureCharVector(data); }

SecureCharVector Base64EncryptionKeyProvider::getKey(std::string_view data) const {
   // The buffer is sized from the text before decoding: the four characters "QUJD" need three
   // bytes and decode to "ABC".
   SecureCharVector key(base64DecodedLength(data, true), '\0');
   Base64DecodeResult result = base64Decode(data, reinterpret_cast<uint8_t*>(key.data()), true);
   // The decoder's position counts from 0 and the message from 1, so a bad character at index 4 is
   // reported as character 5.
   if (result.error != Base64Error::None)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath, "error parsing encryption key: the data of method 'base64' is not valid base64 "
                                     "(at character {0})",
            result.position + 1));
   return key;
}

}
