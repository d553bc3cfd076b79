// Encryption of stored data with AES-256-GCM, key derivations, and the encryption settings.
#pragma once

#include "infra/util/SecretText.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class EnumMapper;
template <class T>
class Setting;

// Stored in database files; the codes are part of the file format.
enum class EncryptionMethod : uint8_t { None = 0, Aes256Gcm = 1 };

// Makes a key of a wanted length from the key text the user supplies.
class KeyDerivation {
   public:
   // Stored in database files; the codes are part of the file format.
   enum class Method : uint8_t { Raw = 0, Pbkdf2 = 1 };

   virtual ~KeyDerivation();
   // The salt of a new key.
   virtual std::vector<unsigned char> generateSalt(const SecureCharVector& keyText) const = 0;
   virtual uint64_t getSaltLength() const = 0;
   virtual SecureCharVector deriveKey(const SecureCharVector& keyText, uint64_t keyLength,
                                      std::span<const unsigned char> salt) const = 0;
};

// The key text itself, which must have the wanted length; no salt.
class RawKeyDerivation final : public KeyDerivation {
   public:
   std::vector<unsigned char> generateSalt(const SecureCharVector& keyText) const override;
   uint64_t getSaltLength() const override;
   SecureCharVector deriveKey(const SecureCharVector& keyText, uint64_t keyLength,
                              std::span<const unsigned char> salt) const override;
};

// PBKDF2 with HMAC-SHA1. The salt is 16 random bytes and a 16-bit
// little-endian number r; the derivation runs 131072 + r iterations.
class PBKDF2KeyDerivation final : public KeyDerivation {
   public:
   static constexpr uint64_t saltLength = 18;

   // Refuses key texts shorter than min_encryption_key_length.
   std::vector<unsigned char> generateSalt(const SecureCharVector& keyText) const override;
   uint64_t getSaltLength() const override;
   SecureCharVector deriveKey(const SecureCharVector& keyText, uint64_t keyLength,
                              std::span<const unsigned char> salt) const override;
};

// An authenticated cipher. Failures throw std::system_error: argument errors
// with the generic invalid-argument code, library failures with the "openssl"
// category and the name of the failing call.
class Encryption {
   public:
   virtual ~Encryption();

   virtual uint64_t keyLength() const = 0;
   // The output capacity encrypt needs.
   virtual uint64_t maxEncryptedSize(uint64_t plaintextSize) const = 0;
   // The output capacity decrypt needs; refuses sizes too short to be a ciphertext.
   virtual uint64_t maxDecryptedSize(const void* ciphertext, uint64_t ciphertextSize) const = 0;
   // Writes the ciphertext layout and returns its length.
   virtual uint64_t encrypt(void* output, uint64_t capacity, const void* plaintext, uint64_t plaintextSize,
                            const SecureCharVector& key, const void* additionalData,
                            uint64_t additionalDataSize) const = 0;
   // Returns the plaintext length.
   virtual uint64_t decrypt(void* output, uint64_t capacity, const void* ciphertext, uint64_t ciphertextSize,
                            const SecureCharVector& key, const void* additionalData,
                            uint64_t additionalDataSize) const = 0;
   virtual SecureCharVector generateKey() const = 0;
   // The ciphertext layout behind its length as 64-bit little-endian.
   virtual std::vector<unsigned char> encryptToBuffer(std::span<const char> plaintext, const SecureCharVector& key,
                                                      const void* additionalData,
                                                      uint64_t additionalDataSize) const = 0;
   // Reads what encryptToBuffer wrote into the bufferSize bytes at buffer; refuses a buffer too short for
   // its length prefix or for the length it states.
   virtual SecureCharVector decryptFromBuffer(const void* buffer, uint64_t bufferSize, const SecureCharVector& key,
                                              const void* additionalData, uint64_t additionalDataSize) const = 0;
   virtual const char* getName() const = 0;
};

// AES-256 in GCM mode. Ciphertext layout: a 16-byte random IV, the
// ciphertext (as long as the plaintext), the 16-byte tag; the additional data
// is authenticated but not stored.
class AES_256_GCM final : public Encryption {
   public:
   static constexpr uint64_t ivLength = 16;
   static constexpr uint64_t tagLength = 16;

   uint64_t keyLength() const override;
   uint64_t maxEncryptedSize(uint64_t plaintextSize) const override;
   uint64_t maxDecryptedSize(const void* ciphertext, uint64_t ciphertextSize) const override;
   uint64_t encrypt(void* output, uint64_t capacity, const void* plaintext, uint64_t plaintextSize,
                    const SecureCharVector& key, const void* additionalData, uint64_t additionalDataSize) const override;
   uint64_t decrypt(void* output, uint64_t capacity, const void* ciphertext, uint64_t ciphertextSize,
                    const SecureCharVector& key, const void* additionalData, uint64_t additionalDataSize) const override;
   SecureCharVector generateKey() const override;
   std::vector<unsigned char> encryptToBuffer(std::span<const char> plaintext, const SecureCharVector& key,
                                              const void* additionalData, uint64_t additionalDataSize) const override;
   SecureCharVector decryptFromBuffer(const void* buffer, uint64_t bufferSize, const SecureCharVector& key,
                                      const void* additionalData, uint64_t additionalDataSize) const override;
   const char* getName() const override;
};

// How a database is to be encrypted.
struct EncryptionParameter {
   EncryptionMethod method = EncryptionMethod::None;
   KeyDerivation::Method keyDerivation = KeyDerivation::Method::Raw;
   SecureCharVector key;
};

// The process-wide objects; any other code throws "unknown encryption method"
// or "unknown key derivation method".
const Encryption& getEncryption(EncryptionMethod method);
const KeyDerivation& getKeyDerivation(KeyDerivation::Method method);

// "none", "aes_256_gcm"; "raw", "pbkdf2".
const char* encryptionMethodName(EncryptionMethod method);
const char* keyDerivationMethodName(KeyDerivation::Method method);
// The code whose name is exactly the text.
std::optional<EncryptionMethod> parseEncryptionMethod(std::string_view text);
std::optional<KeyDerivation::Method> parseKeyDerivationMethod(std::string_view text);
const EnumMapper& encryptionMethodNames();
const EnumMapper& keyDerivationMethodNames();

// From the current values of the three default settings.
EncryptionParameter getDefaultEncryptionParameter();
SecretText getDefaultEncryptionKey();

// The byte count in bits: "256 bit" for 32.
std::string formatBitLength(uint64_t bytes);

// A length given in bits, a multiple of 8, held in bytes.
class BitLengthSettingInterpreter : public SettingInterpreter<unsigned> {
   public:
   SettingInterpretationResult<unsigned> interpret(const char* text) const override;
   std::string toString(const unsigned& bytes) const override;
};

// Text that is a secret: held as a SecretText, shown as "****" and never in the clear.
class SecretTextSettingInterpreter : public SettingInterpreter<SecretText> {
   public:
   SettingInterpretationResult<SecretText> interpret(const char* text) const override;
   std::string toString(const SecretText& value) const override;
   std::string toJSON(const SecretText& value) const override;
};

extern Setting<unsigned> minEncryptionKeyLength;                            // min_encryption_key_length
extern Setting<EncryptionMethod> defaultDatabaseEncryptionMethod;           // default_database_encryption_method
extern Setting<KeyDerivation::Method> defaultKeyDerivation;                 // default_key_derivation
extern Setting<SecretText> defaultDatabaseEncryptionKey;                   // default_database_encryption_key

}
