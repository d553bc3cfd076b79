// SCRAM-SHA-256 verifiers and message parsers over OpenSSL's digests and MACs.
#include "infra/util/Scram.hpp"

#include "infra/util/Base64.hpp"
#include "infra/util/OpenSSLErrorCategory.hpp"
#include "infra/util/SaslPrep.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>

namespace norda {

namespace {

// The size of a SHA-256 digest. Keys, signatures and proofs in this unit all have this length, and
// it must stay equal to the extent of the 32-byte output spans.
constexpr size_t keyLength = 32;
constexpr size_t generatedSaltLength = 16;

// ERR_get_error removes the oldest entry from the calling thread's error queue, so this must run
// before any other OpenSSL call disturbs it. The call text names the failed function in what().
[[noreturn]] void throwOpenSSLError(const char* call) {
   throw std::system_error(static_cast<int>(ERR_get_error()), internal::openssl_category(), call);
}

// Wipes a secret buffer when it goes out of scope.
struct Wipe {
   void* data;
   size_t size;
   // OPENSSL_cleanse is used because a plain memset on a buffer about to die may be optimised
   // away. As a destructor it also runs when an exception leaves the scope.
   ~Wipe() { OPENSSL_cleanse(data, size); }
};

std::string encodeBase64(std::span<const unsigned char> bytes) { return base64Encode(bytes, false); }

// Decodes strictly into a buffer of the decoded length; false on a decoding error.
bool decodeBase64(std::string_view text, std::vector<unsigned char>& out) {
   // The buffer gets its full size before decoding and is not shortened on failure, so only the
   // return value tells whether the bytes are complete.
   out.assign(base64DecodedLength(text, true), 0);
   return base64Decode(text, out.data(), true).error == Base64Error::None;
}

struct MacDeleter {
   void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacContextDeleter {
   void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

// The HMAC implementation, fetched once for the process.
EVP_MAC* hmac() {
   // Initialisation of a local static is thread-safe. A failed fetch is kept as null for the rest
   // of the process, which is why hmacSha256 tests the pointer on each call.
   static const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
   return mac.get();
}

// The stored and server keys of RFC 5802 from the prepared password.
void computeKeys(std::string_view password, std::span<const unsigned char> salt, int32_t iterations,
                 unsigned char (&storedKey)[keyLength], unsigned char (&serverKey)[keyLength]) {
   // OpenSSL takes these lengths as int. Testing them here reports an oversized input as
   // invalid_argument instead of as an OpenSSL error.
   if (salt.size() > INT_MAX || password.size() > INT_MAX)
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), "password or salt too long");
   unsigned char saltedPassword[keyLength];
   unsigned char clientKey[keyLength];
   // Only the intermediate keys are wiped here; storedKey and serverKey are the caller's results
   // and end up in the verifier text.
   Wipe wipeSalted{saltedPassword, sizeof(saltedPassword)};
   Wipe wipeClient{clientKey, sizeof(clientKey)};
   if (!scramSaltedPassword(password, salt, iterations, saltedPassword)) throwOpenSSLError("PKCS5_PBKDF2_HMAC()");
   // The two labels derive independent keys from one salted password. They are fixed by the
   // protocol: changing a byte would invalidate existing verifiers and break every client.
   if (!hmacSha256(saltedPassword, asBytes("Client Key"), clientKey) ||
       !hmacSha256(saltedPassword, asBytes("Server Key"), serverKey))
      throwOpenSSLError("EVP_MAC_final()");
   // Only the hash of the client key is kept, so a proof can be checked without the verifier
   // containing the key that produces proofs.
   if (!sha256(clientKey, storedKey)) throwOpenSSLError("EVP_Digest()");
}

// Printable ASCII without the space and without the comma, which separates the attributes of a
// message. generateScramNonce draws from the same set.
bool isNonceCharacter(char c) { return c >= '!' && c <= '~' && c != ','; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Accepts '=' at any position; whether the padding is well placed is left to the strict decoding
// that follows.
bool isBase64Character(char c) {
   return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
}

}

bool scramSaltedPassword(std::string_view password, std::span<const unsigned char> salt, int32_t iterations,
                         std::span<unsigned char, 32> output) {
   if (salt.size() > INT_MAX || password.size() > INT_MAX || iterations < 1) return false;
   // The output is exactly one SHA-256 block, so the cost grows linearly with iterations alone.
   return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                            static_cast<int>(salt.size()), iterations, EVP_sha256(), keyLength, output.data()) == 1;
}

// The layout is SCRAM-SHA-256$iterations:salt$storedKey:serverKey, with the last three in Base64.
// That alphabet has neither '$' nor ':', so parse can split the text without escapes.
std::string ScramSha256Hash::toString() const {
   std::string text = "SCRAM-SHA-256$";
   text += std::to_string(iterations);
   text += ':';
   text += encodeBase64(salt);
   text += '$';
   text += encodeBase64(storedKey);
   text += ':';
   text += encodeBase64(serverKey);
   return text;
}

ScramSha256Hash ScramSha256Hash::parse(std::string_view text) {
   // Each field runs up to its separator or to the end of the text.
   auto field = [&](size_t& pos, char separator) {
      // A missing separator makes find return npos, which the minimum turns into the end of the
      // text.
      size_t end = std::min(text.find(separator, pos), text.size());
      std::string_view value = text.substr(pos, end - pos);
      // Clamping keeps later substr calls in range. With "a:b" and ':', the first field is "a" and
      // pos becomes 2; the second is "b" and pos becomes 3, after which every field is empty.
      pos = std::min(end + 1, text.size());
      return value;
   };
   // Skips the scheme name without comparing it. Without any '$' the iteration field is empty.
   size_t pos = std::min(text.find('$'), text.size());
   pos = std::min(pos + 1, text.size());
   ScramSha256Hash hash;
   // std::stoi throws std::invalid_argument when the field does not start with a number and
   // std::out_of_range when it does not fit an int.
   hash.iterations = std::stoi(std::string(field(pos, ':')));
   // A field that is not valid Base64 is kept as far as it decoded.
   decodeBase64(field(pos, '$'), hash.salt);
   decodeBase64(field(pos, ':'), hash.storedKey);
   decodeBase64(text.substr(pos), hash.serverKey);
   return hash;
}

std::string computeScramSha256Hash(std::string_view password, std::span<const unsigned char> salt,
                                   int32_t iterations) {
   unsigned char newSalt[generatedSaltLength];
   if (salt.empty()) {
      fillRandomBytes(newSalt);
      // salt now views newSalt, which is declared at function level so that it outlives both uses
      // below.
      salt = newSalt;
   }
   std::string prepared;
   // Holds a reference, so it wipes what saslPrep has stored by the time the function ends. It is
   // declared after prepared and therefore destroyed before it.
   struct WipeString {
      std::string& text;
      ~WipeString() { OPENSSL_cleanse(text.data(), text.size()); }
   } wipePrepared{prepared};
   std::string_view input = password;
   // A password that SASLprep refuses, such as one with invalid UTF-8, is hashed as its raw bytes
   // instead of being rejected.
   if (saslPrep(password, prepared) == SaslPrepResult::Prepared) input = prepared;

   ScramSha256Hash hash;
   hash.iterations = iterations;
   hash.salt.assign(salt.begin(), salt.end());
   unsigned char storedKey[keyLength];
   unsigned char serverKey[keyLength];
   computeKeys(input, salt, iterations, storedKey, serverKey);
   hash.storedKey.assign(std::begin(storedKey), std::end(storedKey));
   hash.serverKey.assign(std::begin(serverKey), std::end(serverKey));
   return hash.toString();
}

// Returns 0 on success and otherwise a code for the kind of error. For "n,,n=user,r=abc" the bare
// message starts at 3, the user name at 5 and the nonce at 12.
int parseScramClientFirstMessage(const char* message, size_t length, ScramClientFirstMessage& result) {
   std::string_view text(message, length);
   // Counts the characters after pos. It needs pos < length, since the unsigned subtraction would
   // wrap otherwise; the loops test for the end first.
   auto remaining = [&](size_t pos) { return length - pos - 1; };
   // Decodes "=2C" and "=3D" at pos; false for any other escape.
   auto unescape = [&](size_t& pos, std::string& out) {
      if (remaining(pos) < 2) return false;
      std::string_view code = text.substr(pos + 1, 2);
      if (code == "2C")
         out += ',';
      else if (code == "3D")
         out += '=';
      else
         return false;
      // Leaves pos on the last character of the escape, because the calling loop's own increment
      // steps past it.
      pos += 2;
      return true;
   };

   // 'n' and 'y' both mean that the client uses no channel binding; 'p' demands it and gets its
   // own code.
   if (length == 0 || (text[0] != 'n' && text[0] != 'y')) return length && text[0] == 'p' ? 1 : 2;
   if (length < 2 || text[1] != ',') return 2;

   std::string authorization, userName, nonce;
   size_t bareStart = 0;
   size_t pos = 2;
   for (;; ++pos) {
      if (pos == length) return 7;
      char c = text[pos];
      if (c == '=') {
         if (!unescape(pos, authorization)) return 3;
      } else if (c == ',') {
         if (remaining(pos) < 2) return 7;
         std::string_view attribute = text.substr(pos + 1, 2);
         // A mandatory extension is not supported.
         if (attribute == "m=") return pos + 3 < length ? 4 : 7;
         if (attribute != "n=") return 7;
         // The bare message begins at the 'n' of "n=", leaving out the header before it, as the
         // signed authentication message requires.
         bareStart = pos + 1;
         // Moves from the comma past "n=" to the first character of the name; break skips the loop
         // increment.
         pos += 3;
         break;
      } else {
         authorization += c;
      }
   }
   for (;; ++pos) {
      if (pos == length) return 7;
      char c = text[pos];
      if (c == '=') {
         if (!unescape(pos, userName)) return 6;
      } else if (c == ',') {
         if (remaining(pos) < 2 || text.substr(pos + 1, 2) != "r=") return 5;
         pos += 3;
         break;
      } else {
         userName += c;
      }
   }
   // Optional extensions after the nonce are ignored.
   for (; pos < length && text[pos] != ','; ++pos) {
      if (!isNonceCharacter(text[pos])) return 5;
      nonce += text[pos];
   }
   // result is written only after the whole message has been accepted, so a refusal leaves it
   // unchanged.
   result.authorization = std::move(authorization);
   result.userName = std::move(userName);
   result.clientNonce = std::move(nonce);
   // Copied from the received text, with escapes and extensions intact, because both sides compute
   // their MACs over the exact bytes sent.
   result.bareMessage = std::string(text.substr(bareStart));
   return 0;
}

// Returns 0 or an error code, and fills result only on success. For "c=x,r=abc,p=AAAA" the nonce
// is "abc", the proof starts at 12 and the message without proof is "c=x,r=abc".
int parseScramClientFinalMessage(const char* message, size_t length, ScramClientFinalMessage& result) {
   std::string_view text(message, length);
   if (!text.starts_with("c=")) return 1;
   // The channel-binding value is not checked.
   size_t pos = text.find(',', 2);
   if (pos == std::string_view::npos) return 6;
   if (length - pos - 1 < 2 || text.substr(pos + 1, 2) != "r=") return 2;
   std::string nonce;
   for (pos += 3;; ++pos) {
      if (pos == length) return 6;
      // pos stays on the comma; the attribute loop below starts by stepping over it.
      if (text[pos] == ',') break;
      if (!isNonceCharacter(text[pos])) return 2;
      nonce += text[pos];
   }
   // Attributes after the nonce: extensions are skipped, "p=" starts the proof.
   size_t proofStart;
   for (;;) {
      ++pos;
      if (pos == length) return 6;
      char c = text[pos];
      bool followedByEquals = pos + 1 < length && text[pos + 1] == '=';
      if (c == 'p') {
         if (!followedByEquals) return 3;
         proofStart = pos + 2;
         break;
      }
      if (!isLetter(c) || !followedByEquals) return 4;
      // The search starts behind the '=', so an empty value is accepted, and a missing comma means
      // that no proof follows.
      pos = text.find(',', pos + 2);
      if (pos == std::string_view::npos) return 6;
   }
   // Drops the three characters ",p=", since the proof cannot be part of the text it signs.
   size_t withoutProofEnd = proofStart - 3;
   for (pos = proofStart; pos < length; ++pos) {
      // The proof must be the last attribute, so a comma after it is an error of its own.
      if (text[pos] == ',') return 5;
      if (!isBase64Character(text[pos])) return 3;
   }
   std::vector<unsigned char> proof;
   // The decoded length is not tested here; verifyScramClientProof rejects a proof that is not 32
   // bytes long.
   if (!decodeBase64(text.substr(proofStart), proof)) return 3;
   result.nonce = std::move(nonce);
   result.proof = std::move(proof);
   result.messageWithoutProof = std::string(text.substr(0, withoutProofEnd));
   return 0;
}

std::string generateScramNonce(size_t count) {
   std::string nonce;
   nonce.reserve(count);
   // Values above the largest multiple of 94 are drawn again, so that every
   // character is equally likely.
   constexpr uint32_t largestUniform = 0xFFFFFFD5u;
   uint32_t values[64];
   // Starting at the end makes the first pass fill the array.
   size_t next = std::size(values);
   while (nonce.size() < count) {
      if (next == std::size(values)) {
         fillRandomBytes({reinterpret_cast<unsigned char*>(values), sizeof(values)});
         next = 0;
      }
      uint32_t x = values[next++];
      if (x > largestUniform) continue;
      // Maps the remainders 0 to 93 to the codes 33 to 126.
      char c = static_cast<char>(x % 94 + 33);
      // Remainder 11 gives the comma, which is dropped and drawn again; replacing it would make
      // its substitute twice as likely.
      if (c != ',') nonce += c;
   }
   return nonce;
}

bool verifyScramClientProof(std::span<const unsigned char> proof, std::span<const unsigned char> storedKey,
                            std::span<const unsigned char> authMessage) {
   // The loop and the comparison below read 32 bytes from both spans, so other sizes must be
   // refused first.
   if (proof.size() != keyLength || storedKey.size() != keyLength) return false;
   unsigned char clientSignature[keyLength];
   unsigned char clientKey[keyLength];
   unsigned char computedStoredKey[keyLength];
   Wipe wipeSignature{clientSignature, sizeof(clientSignature)};
   Wipe wipeClient{clientKey, sizeof(clientKey)};
   if (!hmacSha256(storedKey, authMessage, clientSignature)) return false;
   // The proof is the client key XORed with the signature, so a second XOR recovers the key: 0x5A
   // ^ 0x0F is 0x55, and 0x55 ^ 0x0F is 0x5A again.
   for (size_t i = 0; i < keyLength; ++i) clientKey[i] = proof[i] ^ clientSignature[i];
   if (!sha256(clientKey, computedStoredKey)) return false;
   // Compares in constant time, so the duration does not reveal how many leading bytes match.
   return CRYPTO_memcmp(computedStoredKey, storedKey.data(), keyLength) == 0;
}

// authMessage must be the same bytes that the client proof was checked against, or the client will
// reject the signature. output is meaningful only when this returns true.
bool computeScramServerSignature(std::span<const unsigned char> serverKey, std::span<const unsigned char> authMessage,
                                 std::span<unsigned char, 32> output) {
   return hmacSha256(serverKey, authMessage, output);
}

std::string md5Hex(std::span<const unsigned char> data) {
   unsigned char digest[EVP_MAX_MD_SIZE];
   unsigned length = 0;
   if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr)) throwOpenSSLError("EVP_Digest()");
   static constexpr char hex[] = "0123456789abcdef";
   std::string text;
   for (unsigned i = 0; i < length; ++i) {
      // The high half comes first, so the byte 0x4F becomes "4f". The result has the lower-case
      // form that isMd5HexDigest accepts.
      text += hex[digest[i] >> 4];
      text += hex[digest[i] & 15];
   }
   return text;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
   // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both;
   // only a difference in length ends the comparison early.
   return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool isMd5HexDigest(std::string_view text) {
   return text.size() == 32 &&
          std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool sha256(std::span<const unsigned char> data, std::span<unsigned char, 32> output) {
   unsigned int length = 0;
   return EVP_Digest(data.data(), data.size(), output.data(), &length, EVP_sha256(), nullptr) == 1 &&
          length == output.size();
}

bool hmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> data,
                std::span<unsigned char, 32> output) {
   EVP_MAC* mac = hmac();
   if (!mac) return false;
   // Each call has its own context, so concurrent calls share only the fetched algorithm.
   std::unique_ptr<EVP_MAC_CTX, MacContextDeleter> context(EVP_MAC_CTX_new(mac));
   if (!context) return false;
   char digest[] = "SHA256";
   // The length 0 makes OpenSSL measure the name itself. The parameter only points at digest,
   // which must therefore live until the initialisation is done.
   OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                              OSSL_PARAM_construct_end()};
   // An empty key still needs a pointer, or the MAC would look for an earlier key.
   static const unsigned char emptyKey = 0;
   const unsigned char* keyData = key.empty() ? &emptyKey : key.data();
   size_t length = 0;
   return EVP_MAC_init(context.get(), keyData, key.size(), parameters) == 1 &&
          EVP_MAC_update(context.get(), data.data(), data.size()) == 1 &&
          EVP_MAC_final(context.get(), output.data(), &length, output.size()) == 1 && length == output.size();
}

void fillRandomBytes(std::span<unsigned char> buffer) {
   while (!buffer.empty()) {
      // RAND_bytes takes an int length, so larger buffers are filled in pieces. An empty buffer
      // needs no call at all.
      size_t piece = std::min<size_t>(buffer.size(), INT_MAX);
      if (RAND_bytes(buffer.data(), static_cast<int>(piece)) != 1) throwOpenSSLError("RAND_bytes()");
      buffer = buffer.subspan(piece);
   }
}

}
