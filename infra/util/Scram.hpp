// SCRAM-SHA-256 verifiers and exchange messages, MD5 hash texts, SHA-256 and HMAC-SHA-256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

// The bytes of a text, for the byte-range functions below.
inline std::span<const unsigned char> asBytes(std::string_view text) {
   return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// A stored SCRAM-SHA-256 verifier.
struct ScramSha256Hash {
   int32_t iterations = 0;
   std::vector<unsigned char> salt;
   // SHA-256 of the client key.
   std::vector<unsigned char> storedKey;
   // HMAC-SHA-256 of the salted password with "Server Key".
   std::vector<unsigned char> serverKey;

   // "SCRAM-SHA-256$<iterations>:<salt>$<storedKey>:<serverKey>", the byte fields in Base64.
   std::string toString() const;
   // Reads the text form back without checking its prefix; a field that is not
   // valid Base64 keeps zeros from the point of the error. An iteration count
   // without digits throws std::invalid_argument, one outside 32 bits
   // std::out_of_range.
   static ScramSha256Hash parse(std::string_view text);
};

// The client's first message of the exchange.
struct ScramClientFirstMessage {
   // The authorisation identity of the GS2 header, "=2C" and "=3D" decoded.
   std::string authorization;
   std::string userName;
   std::string clientNonce;
   // From the "n=" attribute to the end, as received.
   std::string bareMessage;
};

// The client's final message of the exchange.
struct ScramClientFinalMessage {
   std::string nonce;
   std::vector<unsigned char> proof;
   // Everything before ",p=", as received.
   std::string messageWithoutProof;
};

// The verifier text of a password. An empty salt means 16 new random bytes.
// The password is prepared with SASLprep when it allows it, else used as is.
std::string computeScramSha256Hash(std::string_view password, std::span<const unsigned char> salt,
                                   int32_t iterations);

// Hi(password, salt, iterations) of RFC 5802 with HMAC-SHA-256: the salted password of a
// prepared password, which both sides of the exchange derive their keys from. False when the
// library fails or the arguments are out of its range.
bool scramSaltedPassword(std::string_view password, std::span<const unsigned char> salt, int32_t iterations,
                         std::span<unsigned char, 32> output);

// 0 when parsed (the result is filled only then), else an error code:
// 1 channel binding demanded, 2 bad GS2 flag, 3 bad escape in the
// authorisation part, 4 mandatory extension, 5 no ",r=" or a bad nonce
// character, 6 bad escape in the user name, 7 message ends too early or lacks
// ",n=".
int parseScramClientFirstMessage(const char* message, size_t length, ScramClientFirstMessage& result);
// 0 when parsed (the result is filled only then), else an error code:
// 1 no "c=" at the start, 2 no ",r=" or a bad nonce character, 3 bad proof,
// 4 bad attribute after the nonce, 5 attribute after the proof, 6 no proof.
int parseScramClientFinalMessage(const char* message, size_t length, ScramClientFinalMessage& result);

// count random characters from "!" to "~" without ",".
std::string generateScramNonce(size_t count);
// True when the proof belongs to the stored key for this authentication message.
bool verifyScramClientProof(std::span<const unsigned char> proof, std::span<const unsigned char> storedKey,
                            std::span<const unsigned char> authMessage);
// HMAC-SHA-256 of the authentication message under the server key; false when the library fails.
bool computeScramServerSignature(std::span<const unsigned char> serverKey, std::span<const unsigned char> authMessage,
                                 std::span<unsigned char, 32> output);

// True for exactly 32 lower-case hexadecimal digits.
bool isMd5HexDigest(std::string_view text);
// The MD5 of the bytes as 32 lower-case hexadecimal digits; a library failure throws
// std::system_error naming "EVP_Digest()".
std::string md5Hex(std::span<const unsigned char> data);
// Equal length and bytes, in a time that does not depend on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// False when the library fails.
bool sha256(std::span<const unsigned char> data, std::span<unsigned char, 32> output);
bool hmacSha256(std::span<const unsigned char> key, std::span<const unsigned char> data,
                std::span<unsigned char, 32> output);

// Fills the buffer from the cryptographic random generator; its failure
// throws std::system_error naming "RAND_bytes()".
void fillRandomBytes(std::span<unsigned char> buffer);

}
