// AES-256-GCM over OpenSSL's EVP interface, raw and PBKDF2 key derivation, and the encryption settings.
#include "infra/util/Encryption.hpp"

#include "infra/util/EnumMapper.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/OpenSSLErrorCategory.hpp"
#include "infra/util/Setting.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>

namespace norda {

namespace {

// Turns a user's key text into a cipher key and uses it to encrypt and authenticate byte ranges. A
// KeyDerivation makes the salt once for a new key and derives the same key from text and salt
// later; AES_256_GCM then writes a random IV, the ciphertext and a tag, and checks that tag when
// it decrypts. The buffer variants add a length prefix around the same two calls. The cipher and
// derivation objects hold no state and are shared by the whole process; the mutable settings
// supply defaults and the minimum key length.
constexpr const char* modulePath = "norda/infra/util/Encryption";
constexpr uint64_t aesKeyLength = 32;
// What a ciphertext adds to its plaintext: 16 bytes of IV and 16 of tag, 32 in all.
constexpr uint64_t overhead = AES_256_GCM::ivLength + AES_256_GCM::tagLength;
constexpr uint64_t lengthPrefixSize = 8;
constexpr uint64_t pbkdf2BaseIterations = 0x20000;
// Only these first bytes of the 18-byte salt go into PBKDF2 as salt; the two behind them set the
// iteration count.
constexpr uint64_t pbkdf2SaltProperLength = 16;
// The library's length limit of one update call.
constexpr uint64_t maxPiece = INT_MAX;

// The numbers must equal the enum codes, because names and codes are converted by plain casts in
// both directions. The mappers are constexpr, so they are ready before the settings below are
// constructed with them.
constexpr EnumMapper::Entry encryptionMethodEntries[] = {{"none", 0}, {"aes_256_gcm", 1}};
constexpr EnumMapper encryptionMethodMapper(encryptionMethodEntries);
constexpr EnumMapper::Entry keyDerivationEntries[] = {{"raw", 0}, {"pbkdf2", 1}};
constexpr EnumMapper keyDerivationMapper(keyDerivationEntries);

[[noreturn]] void throwInvalidArgument(const std::string& text) {
   throw std::system_error(std::make_error_code(std::errc::invalid_argument), text);
}

[[noreturn]] void throwOpenSSLError(const char* call) {
   // ERR_get_error takes the oldest entry off the calling thread's error queue, so it has to run
   // right after the failed call.
   throw std::system_error(static_cast<int>(ERR_get_error()), internal::openssl_category(), call);
}

void randomBytes(void* buffer, uint64_t size) {
   // The size is narrowed to int, the type RAND_bytes takes; the callers here ask for 32 bytes at
   // most.
   if (RAND_bytes(static_cast<unsigned char*>(buffer), static_cast<int>(size)) != 1) throwOpenSSLError("RAND_bytes()");
}

// Frees the context on every way out, including the throws halfway through encrypt and decrypt;
// OpenSSL also clears the key material held in it.
struct CipherContextDeleter {
   void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

CipherContext newCipherContext() {
   CipherContext context(EVP_CIPHER_CTX_new());
   if (!context) throwOpenSSLError("EVP_CIPHER_CTX_new()");
   return context;
}

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

// Runs an update function over the input in pieces the library accepts; the
// output of each piece follows the previous one. Returns the bytes written.
template <typename Update>
uint64_t updateInPieces(Update update, const char* call, EVP_CIPHER_CTX* context, unsigned char* out,
                        const unsigned char* in, uint64_t size) {
   uint64_t written = 0;
   for (uint64_t done = 0; done < size;) {
      // Both operands are 64-bit, so the cast to int happens only after the size is cut down to
      // INT_MAX. A size of 0 never enters the loop.
      int piece = static_cast<int>(std::min(size - done, maxPiece));
      int length = 0;
      if (update(context, out + written, &length, in + done, piece) != 1) throwOpenSSLError(call);
      done += static_cast<uint64_t>(piece);
      written += static_cast<uint64_t>(length);
   }
   return written;
}

// Feeds the additional data, which produces no output.
template <typename Update>
void authenticate(Update update, const char* call, EVP_CIPHER_CTX* context, const void* data, uint64_t size) {
   for (uint64_t done = 0; done < size;) {
      int piece = static_cast<int>(std::min(size - done, maxPiece));
      int length = 0;
      // A null output pointer tells EVP that the input is additional data. This must come after
      // the key and IV are set and before the first byte of text. With size 0 the data pointer is
      // not used, so it may be null.
      if (update(context, nullptr, &length, bytes(data) + done, piece) != 1) throwOpenSSLError(call);
      done += static_cast<uint64_t>(piece);
   }
}

}

// The value is held in bytes although the user writes bits: the default of 32 stands for 256 bits,
// and generateSalt compares it directly with the size of the key text.
Setting<unsigned> minEncryptionKeyLength(
   SettingOptions::Mutable, "min_encryption_key_length",
   "A lower limit on the length of the encryption key in bits that is enforced when creating a new key with pbkdf2 "
   "key derivation",
   32, std::make_unique<BitLengthSettingInterpreter>());
Setting<EncryptionMethod> defaultDatabaseEncryptionMethod(
   SettingOptions::Mutable, "default_database_encryption_method",
   "Default database encryption when creating a database (values: none, aes_256_gcm)", EncryptionMethod::None,
   std::make_unique<EnumMapperSettingInterpreter<EncryptionMethod>>(encryptionMethodMapper));
Setting<KeyDerivation::Method> defaultKeyDerivation(
   SettingOptions::Mutable, "default_key_derivation", "The default key derivation for encrypted databases",
   KeyDerivation::Method::Pbkdf2,
   std::make_unique<EnumMapperSettingInterpreter<KeyDerivation::Method>>(keyDerivationMapper));
Setting<SecretText> defaultDatabaseEncryptionKey(SettingOptions::Mutable, "default_database_encryption_key",
                                                  "The default encryption key for encrypted databases", SecretText(),
                                                  std::make_unique<SecretTextSettingInterpreter>());

std::string formatBitLength(uint64_t bytes) { return std::to_string(bytes * 8) + " bit"; }

SettingInterpretationResult<unsigned> BitLengthSettingInterpreter::interpret(const char* text) const {
   auto bits = SettingInterpreter<unsigned>::interpret(text);
   if (!bits.isSuccess()) return bits;
   // Checked before dividing, since the remainder would be lost: 256 is held as 32, while 100
   // leaves 4 and is refused.
   if (bits.value % 8) return {LocalizedString(modulePath, "setting value must be a multiple of 8 bit."), false};
   return bits.value / 8;
}

std::string BitLengthSettingInterpreter::toString(const unsigned& bytes) const { return formatBitLength(bytes); }

SettingInterpretationResult<SecretText> SecretTextSettingInterpreter::interpret(const char* text) const {
   try {
      return SecretText(text);
   } catch (const std::system_error& error) {
      // Turns a failure to hold the secret into an ordinary setting error, so that the exception
      // does not leave the interpreter. The message carries the system's reason but not the text.
      return {LocalizedString(modulePath, "the secret cannot be held in locked memory: {0}", error.what()), true};
   }
}

// The mask has a fixed width and ignores the value, so not even the length of the secret shows.
std::string SecretTextSettingInterpreter::toString(const SecretText&) const { return "****"; }

std::string SecretTextSettingInterpreter::toJSON(const SecretText&) const { return "\"****\""; }

KeyDerivation::~KeyDerivation() = default;

std::vector<unsigned char> RawKeyDerivation::generateSalt(const SecureCharVector&) const { return {}; }

uint64_t RawKeyDerivation::getSaltLength() const { return 0; }

SecureCharVector RawKeyDerivation::deriveKey(const SecureCharVector& keyText, uint64_t keyLength,
                                             std::span<const unsigned char>) const {
   // Nothing is padded or cut: for AES-256 the text must be exactly 32 bytes, shown as 256 bit in
   // the message.
   if (keyText.size() != keyLength)
      throwInvalidArgument("encryption key length of " + formatBitLength(keyText.size()) +
                           " does not match encryption method key length, which is " + formatBitLength(keyLength));
   return keyText;
}

// The minimum length is enforced here and not in deriveKey. Raising the setting therefore affects
// new keys only, and databases created with a shorter key text can still be opened.
std::vector<unsigned char> PBKDF2KeyDerivation::generateSalt(const SecureCharVector& keyText) const {
   uint64_t minimum = minEncryptionKeyLength.get();
   if (keyText.size() < minimum)
      throwInvalidArgument("minimal allowed key length is " + formatBitLength(minimum) + ", key has only " +
                           formatBitLength(keyText.size()));
   std::vector<unsigned char> salt(saltLength);
   randomBytes(salt.data(), pbkdf2SaltProperLength);
   randomBytes(salt.data() + pbkdf2SaltProperLength, saltLength - pbkdf2SaltProperLength);
   return salt;
}

uint64_t PBKDF2KeyDerivation::getSaltLength() const { return saltLength; }

SecureCharVector PBKDF2KeyDerivation::deriveKey(const SecureCharVector& keyText, uint64_t keyLength,
                                                std::span<const unsigned char> salt) const {
   // The salt comes from the database file; a damaged one must not be read past its end.
   if (salt.size() != saltLength) throwInvalidArgument("key derivation salt has wrong length");
   // OpenSSL takes both lengths as int, so larger values must be stopped before the casts below.
   if (keyText.size() > INT_MAX || keyLength > INT_MAX) throwInvalidArgument("encryption key too long");
   // The last two salt bytes are read low byte first: 1 and 2 add 1 + 512 and give 131585
   // iterations. The largest count is 196607, well within int. The count, the hash and the salt
   // split all determine the key, so changing one makes existing databases unreadable.
   uint64_t iterations = pbkdf2BaseIterations + salt[16] + 256u * salt[17];
   SecureCharVector key(keyLength);
   if (PKCS5_PBKDF2_HMAC(keyText.data(), static_cast<int>(keyText.size()), salt.data(),
                         static_cast<int>(pbkdf2SaltProperLength), static_cast<int>(iterations), EVP_sha1(),
                         static_cast<int>(keyLength), bytes(key.data())) != 1)
      throwOpenSSLError("PKCS5_PBKDF2_HMAC()");
   return key;
}

Encryption::~Encryption() = default;

uint64_t AES_256_GCM::keyLength() const { return aesKeyLength; }

uint64_t AES_256_GCM::maxEncryptedSize(uint64_t plaintextSize) const {
   // GCM works as a stream and reports a block size of 1, so this is an upper bound, one byte
   // above what encrypt writes: 133 for 100 bytes of plaintext, against 132.
   return plaintextSize + static_cast<uint64_t>(EVP_CIPHER_get_block_size(EVP_aes_256_gcm())) + overhead;
}

uint64_t AES_256_GCM::maxDecryptedSize(const void*, uint64_t ciphertextSize) const {
   // The test must come first, because the unsigned subtraction would wrap. Exactly 32 bytes is
   // valid and means an empty plaintext.
   if (ciphertextSize < overhead) throwInvalidArgument("ciphertext length too short");
   return ciphertextSize - overhead;
}

uint64_t AES_256_GCM::encrypt(void* output, uint64_t capacity, const void* plaintext, uint64_t plaintextSize,
                              const SecureCharVector& key, const void* additionalData,
                              uint64_t additionalDataSize) const {
   // Bad sizes would make the cipher read or write out of bounds.
   if (key.size() != aesKeyLength)
      throwInvalidArgument("unable to encrypt: encryption key has wrong length of " + formatBitLength(key.size()) +
                           ". Expected " + formatBitLength(aesKeyLength) + ".");
   // Asks for the exact length, which is less than maxEncryptedSize returns.
   if (capacity < plaintextSize + overhead) throwInvalidArgument("output buffer too small");
   CipherContext context = newCipherContext();
   unsigned char* out = bytes(output);
   // The IV is drawn straight into the start of the output and read from there when the key is
   // set. GCM needs a different IV for each message under one key, so every call draws a new one.
   randomBytes(out, ivLength);
   // Initialisation takes two steps: this one selects the cipher alone, since the IV length has to
   // be changed from GCM's default of 12 bytes before a 16-byte IV is handed over.
   if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
      throwOpenSSLError("EVP_EncryptInit_ex()");
   if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, ivLength, nullptr) != 1)
      throwOpenSSLError("EVP_CIPHER_CTX_ctrl()");
   if (EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key.data()), out) != 1)
      throwOpenSSLError("EVP_EncryptInit_ex()");
   authenticate(EVP_EncryptUpdate, "EVP_EncryptUpdate()", context.get(), additionalData, additionalDataSize);
   uint64_t length = updateInPieces(EVP_EncryptUpdate, "EVP_EncryptUpdate()", context.get(), out + ivLength,
                                    bytes(plaintext), plaintextSize);
   int finalLength = 0;
   // Adds no bytes in GCM but completes the tag, which can be fetched only afterwards.
   if (EVP_EncryptFinal_ex(context.get(), out + ivLength + length, &finalLength) != 1)
      throwOpenSSLError("EVP_EncryptFinal_ex()");
   length += static_cast<uint64_t>(finalLength);
   if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, out + ivLength + length) != 1)
      throwOpenSSLError("EVP_CIPHER_CTX_ctrl()");
   // For 100 bytes of plaintext this is 16 + 100 + 16 = 132.
   return ivLength + length + tagLength;
}

uint64_t AES_256_GCM::decrypt(void* output, uint64_t capacity, const void* ciphertext, uint64_t ciphertextSize,
                              const SecureCharVector& key, const void* additionalData,
                              uint64_t additionalDataSize) const {
   if (key.size() != aesKeyLength)
      throwInvalidArgument("unable to decrypt: decryption key has wrong length of " + formatBitLength(key.size()) +
                           ". Expected " + formatBitLength(aesKeyLength) + ".");
   // The stored bytes may be damaged: never read before the IV or past the tag, nor write past the output.
   uint64_t plaintextSize = maxDecryptedSize(ciphertext, ciphertextSize);
   if (capacity < plaintextSize) throwInvalidArgument("output buffer too small");
   const unsigned char* in = bytes(ciphertext);
   CipherContext context = newCipherContext();
   if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1)
      throwOpenSSLError("EVP_DecryptInit_ex()");
   if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, ivLength, nullptr) != 1)
      throwOpenSSLError("EVP_CIPHER_CTX_ctrl()");
   // Takes the IV from the first 16 bytes of the ciphertext; the null cipher keeps the one
   // selected above.
   if (EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key.data()), in) != 1)
      throwOpenSSLError("EVP_DecryptInit_ex()");
   // Must be the same bytes that encrypt was given, or the tag will not match at the end.
   authenticate(EVP_DecryptUpdate, "EVP_DecryptUpdate()", context.get(), additionalData, additionalDataSize);
   // Plaintext reaches the output before the tag is checked. If this method throws later, the
   // caller must discard what the output holds.
   uint64_t length = updateInPieces(EVP_DecryptUpdate, "EVP_DecryptUpdate()", context.get(), bytes(output),
                                    in + ivLength, plaintextSize);
   // The library takes a non-const tag pointer but only reads it.
   unsigned char tag[tagLength];
   std::memcpy(tag, in + ciphertextSize - tagLength, tagLength);
   if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, tag) != 1)
      throwOpenSSLError("EVP_CIPHER_CTX_ctrl()");
   int finalLength = 0;
   // This is where the tag is compared. A mismatch is reported as an invalid argument and not as a
   // library error, because it comes from the key or the data.
   if (EVP_DecryptFinal_ex(context.get(), bytes(output) + length, &finalLength) != 1)
      throwInvalidArgument("unable to finalize decryption. Wrong key or data might have been tampered with");
   return length + static_cast<uint64_t>(finalLength);
}

SecureCharVector AES_256_GCM::generateKey() const {
   SecureCharVector key(aesKeyLength);
   randomBytes(key.data(), key.size());
   return key;
}

std::vector<unsigned char> AES_256_GCM::encryptToBuffer(std::span<const char> plaintext, const SecureCharVector& key,
                                                        const void* additionalData,
                                                        uint64_t additionalDataSize) const {
   // Allocates for the upper bound and shrinks afterwards: 100 bytes of plaintext reserve 8 + 133
   // and end as 8 + 132.
   std::vector<unsigned char> result(lengthPrefixSize + maxEncryptedSize(plaintext.size()));
   uint64_t length = encrypt(result.data() + lengthPrefixSize, result.size() - lengthPrefixSize, plaintext.data(),
                             plaintext.size(), key, additionalData, additionalDataSize);
   // The prefix counts IV, ciphertext and tag but not itself. Shifting fixes the byte order
   // whatever the host uses: 132 is stored as 132 followed by seven zeros.
   for (unsigned i = 0; i < lengthPrefixSize; ++i) result[i] = static_cast<unsigned char>(length >> (8 * i));
   result.resize(lengthPrefixSize + length);
   return result;
}

SecureCharVector AES_256_GCM::decryptFromBuffer(const void* buffer, uint64_t bufferSize, const SecureCharVector& key,
                                                const void* additionalData, uint64_t additionalDataSize) const {
   if (bufferSize < lengthPrefixSize) throwInvalidArgument("encrypted buffer too short for its length");
   const unsigned char* in = bytes(buffer);
   uint64_t length = 0;
   for (unsigned i = 0; i < lengthPrefixSize; ++i) length |= uint64_t(in[i]) << (8 * i);
   // Subtracting from the buffer size, which is at least 8 here, avoids the overflow that adding 8
   // to a damaged length could cause. Bytes beyond the stated length are ignored.
   if (length > bufferSize - lengthPrefixSize)
      throwInvalidArgument("encrypted buffer of " + std::to_string(bufferSize) + " bytes too short for the stated length of " +
                           std::to_string(length) + " bytes");
   // A stated length below 32 is refused here, before decrypt is called.
   SecureCharVector plaintext(maxDecryptedSize(in + lengthPrefixSize, length));
   plaintext.resize(decrypt(plaintext.data(), plaintext.size(), in + lengthPrefixSize, length, key, additionalData,
                            additionalDataSize));
   return plaintext;
}

const char* AES_256_GCM::getName() const { return "AES_256_GCM"; }

const Encryption& getEncryption(EncryptionMethod method) {
   // None is refused as well, so callers must deal with unencrypted data before asking for a
   // cipher.
   if (method != EncryptionMethod::Aes256Gcm) throwInvalidArgument("unknown encryption method");
   static const AES_256_GCM aes;
   return aes;
}

const KeyDerivation& getKeyDerivation(KeyDerivation::Method method) {
   static const PBKDF2KeyDerivation pbkdf2;
   static const RawKeyDerivation raw;
   switch (method) {
      case KeyDerivation::Method::Pbkdf2: return pbkdf2;
      case KeyDerivation::Method::Raw: return raw;
   }
   // Reached by codes outside the enum, which a cast from a stored byte can produce.
   throwInvalidArgument("unknown key derivation method");
}

const char* encryptionMethodName(EncryptionMethod method) {
   return encryptionMethodMapper.nameOf(static_cast<int32_t>(method));
}

const char* keyDerivationMethodName(KeyDerivation::Method method) {
   return keyDerivationMapper.nameOf(static_cast<int32_t>(method));
}

std::optional<EncryptionMethod> parseEncryptionMethod(std::string_view text) {
   // The copy supplies the terminating zero that a string_view need not have and a C string needs.
   int32_t value = encryptionMethodMapper.valueOf(std::string(text).c_str());
   if (value == EnumMapper::noValue) return std::nullopt;
   return static_cast<EncryptionMethod>(value);
}

std::optional<KeyDerivation::Method> parseKeyDerivationMethod(std::string_view text) {
   int32_t value = keyDerivationMapper.valueOf(std::string(text).c_str());
   if (value == EnumMapper::noValue) return std::nullopt;
   return static_cast<KeyDerivation::Method>(value);
}

const EnumMapper& encryptionMethodNames() { return encryptionMethodMapper; }

const EnumMapper& keyDerivationMethodNames() { return keyDerivationMapper; }

EncryptionParameter getDefaultEncryptionParameter() {
   EncryptionParameter parameter;
   parameter.method = defaultDatabaseEncryptionMethod.get();
   parameter.keyDerivation = defaultKeyDerivation.get();
   // The view is used up within this one expression, so it stays valid even if get() returns a
   // temporary. The key is filled in even when the method is None.
   parameter.key = SecureCharVector(defaultDatabaseEncryptionKey.get().view());
   return parameter;
}

SecretText getDefaultEncryptionKey() { return defaultDatabaseEncryptionKey.get(); }

}
