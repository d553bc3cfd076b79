// Encryption key providers: turn the data of a "method:data" key text into the key bytes.
#pragma once

#include "infra/util/SecureMemoryPool.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace norda {

class EncryptionKeyProvider {
   public:
   enum class Kind : uint8_t { Plain = 0, Base64 = 1 };

   virtual ~EncryptionKeyProvider() = default;

   // The key of the data part of a key text.
   virtual SecureCharVector getKey(std::string_view data) const = 0;

   // "plain" or "base64", compared exactly.
   static std::optional<Kind> kindFromName(std::string_view name);
   static std::unique_ptr<EncryptionKeyProvider> create(Kind kind);
};

// The data bytes are the key.
class PlainEncryptionKeyProvider final : public EncryptionKeyProvider {
   public:
   SecureCharVector getKey(std::string_view data) const override;
};

// The data is the key in base64 (standard alphabet, "=" padding, no white space). Data that is
// not valid base64 throws 22023 rather than giving a key made partly of zero bytes; the message
// never shows the data.
class Base64EncryptionKeyProvider final : public EncryptionKeyProvider {
   public:
   SecureCharVector getKey(std::string_view data) const override;
};

}
