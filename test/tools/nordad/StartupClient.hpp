// The client side of the start-up exchange for tests: StartupMessage, the users of the tests, MD5 and SCRAM-SHA-256 answers.
#pragma once

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include "infra/util/Base64.hpp"
#include "infra/util/Scram.hpp"
#include "tools/nordad/ConfigBasedAuthenticator.hpp"

#include <openssl/evp.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::test {

// Builds the client's half of the PostgreSQL start-up and password exchange as raw bytes, so a
// test can drive a server over a RawClient without a client library. A start-up packet opens the
// exchange, replies are read one framed message at a time, and the body of an authentication
// request is turned into the matching password message. MD5 needs one answer computed from the
// request alone, while SCRAM keeps state across two answers and a final check. The two passwords
// here also feed the hashes in the user table, so both sides agree on them.
inline const std::string md5Password = "md5-secret";
inline const std::string scramPassword = "scram-secret";

// trusty (trusted, superuser), rejected, md5user, scrammy (SCRAM-SHA-256), peery (peer credentials).
inline ConfigBasedAuthenticator::UserTable testUsers() {
   ConfigBasedAuthenticator::UserTable users;
   users["trusty"] = {true, Authenticator::Trusted{}};
   users["rejected"] = {false, Authenticator::Reject{}};
   // The hash covers the password followed directly by the user name, so the literal must stay
   // equal to the map key. md5Answer builds the same inner hash.
   users["md5user"] = {false, Authenticator::MD5{norda::md5Hex(norda::asBytes(md5Password + "md5user"))}};
   users["scrammy"] = {false, norda::ScramSha256Hash::parse(norda::computeScramSha256Hash(scramPassword, {}, 4096))};
   users["peery"] = {false, Authenticator::PeerCredentials{"peery"}};
   return users;
}

// Reads four bytes in network order: 00 00 01 02 gives 258. The casts to uint8_t keep bytes from
// 0x80 up from being sign-extended, and the caller must ensure that at + 4 bytes exist.
inline uint32_t readInt32(const std::string& bytes, size_t at = 0) {
   return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) | (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
      (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(bytes[at + 3])};
}

// A protocol 3.0 StartupMessage with the user and the other parameters in order.
inline std::string startupMessage(const std::string& user, const std::vector<std::pair<std::string, std::string>>& parameters = {}) {
   // The zero bytes are appended as characters because a literal would end at its first zero. The
   // last one, after all pairs, closes the list.
   std::string rest = std::string("user") + '\0' + user + '\0';
   for (const auto& [name, value] : parameters) rest += name + '\0' + value + '\0';
   rest += '\0';
   // 196608 is 3 << 16: major version 3, minor version 0.
   return startupPacket(196608, rest);
}

// One whole backend message; none when the stream ends or the deadline passes.
inline std::optional<Message> readMessage(RawClient& client) {
   auto header = client.read(5);
   if (!header) return std::nullopt;
   uint32_t length = readInt32(*header, 1);
   // The length counts its own four bytes but not the type byte, so 12 means 8 more bytes.
   // Anything below 4 would wrap the unsigned subtraction.
   if (length < 4) return std::nullopt;
   auto body = client.read(length - 4);
   if (!body) return std::nullopt;
   return Message{(*header)[0], *body};
}

inline std::pair<std::string, std::string> parameterStatus(const std::string& body) {
   size_t zero = body.find('\0');
   std::string name = body.substr(0, zero);
   // Without a zero byte, npos + 1 wraps to 0 and the whole body becomes both name and value.
   std::string value = body.substr(zero + 1);
   if (!value.empty() && value.back() == '\0') value.pop_back();
   return {name, value};
}

// SQL state and message of the one ErrorResponse a refused start-up gets.
inline std::pair<std::string, std::string> startupFailure(uint16_t port, const std::string& packet) {
   // A failed connection, send or read gives the same empty pair as a reply without an
   // ErrorResponse.
   RawClient client(port);
   if (!client.connected || !client.send(packet)) return {};
   auto reply = client.readToEnd();
   if (!reply) return {};
   for (const auto& message : splitMessages(*reply))
      if (message.type == 'E') return {errorField(message.body, 'C'), errorField(message.body, 'M')};
   return {};
}

// The PasswordMessage answering an AuthenticationMD5Password body.
inline std::string md5Answer(const std::string& user, const std::string& password, const std::string& request) {
   std::string inner = norda::md5Hex(norda::asBytes(password + user));
   // The salt is the four bytes after the request code, and the outer hash runs over the hex text
   // of the inner one.
   std::string outer = "md5" + norda::md5Hex(norda::asBytes(inner + request.substr(4, 4)));
   return frontend('p', outer + '\0');
}

inline std::string saslInitialResponse(const std::string& clientFirst) {
   return frontend('p', std::string("SCRAM-SHA-256") + '\0' + int32Bytes(static_cast<uint32_t>(clientFirst.size())) +
      clientFirst);
}

inline std::string encode64(const unsigned char* bytes, size_t size) {
   return norda::base64Encode(std::span<const uint8_t>(bytes, size), false);
}

inline std::vector<unsigned char> decode64(std::string_view text) {
   std::vector<unsigned char> bytes(norda::base64DecodedLength(text, true));
   norda::base64Decode(text, bytes.data(), true);
   return bytes;
}

// The client of one SCRAM-SHA-256 exchange, computing its proof from the password.
class ScramClient {
   public:
   explicit ScramClient(std::string password, bool changeNonce = false)
      : password(std::move(password)), changeNonce(changeNonce) {}

   // An answer function for a whole exchange, as the refusal table takes it.
   static std::function<std::string(const std::string&)> answering(const std::string& password, bool changeNonce = false) {
      // The two calls of one exchange need the same client, and copies of the returned function
      // share it.
      auto client = std::make_shared<ScramClient>(password, changeNonce);
      return [client](const std::string& request) { return client->answer(request); };
   }

   // The answer to AuthenticationSASL (10) or AuthenticationSASLContinue (11).
   std::string answer(const std::string& request) {
      if (readInt32(request) == 10) {
         // Kept without the "n,," prefix because the signed text below starts from this bare form.
         firstBare = "n=ignored,r=" + clientNonce;
         return saslInitialResponse("n,," + firstBare);
      }
      std::string serverFirst = request.substr(4);
      std::string nonce, salt;
      int iterations = 0;
      // Splits at commas, so "r=ab,s=QQ==,i=4096" gives three attributes. Cutting just the
      // two-character prefix preserves the padding of the salt.
      for (size_t at = 0; at < serverFirst.size();) {
         size_t end = serverFirst.find(',', at);
         if (end == std::string::npos) end = serverFirst.size();
         std::string attribute = serverFirst.substr(at, end - at);
         if (attribute.starts_with("r=")) nonce = attribute.substr(2);
         if (attribute.starts_with("s=")) salt = attribute.substr(2);
         if (attribute.starts_with("i=")) iterations = std::stoi(attribute.substr(2));
         at = end + 1;
      }
      auto saltBytes = decode64(salt);
      unsigned char salted[32], clientKey[32], storedKey[32], clientSignature[32], serverKey[32];
      PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), saltBytes.data(),
         static_cast<int>(saltBytes.size()), iterations, EVP_sha256(), 32, salted);
      norda::hmacSha256({salted, 32}, norda::asBytes("Client Key"), clientKey);
      norda::sha256({clientKey, 32}, storedKey);
      // "biws" is the Base64 form of the "n,," sent first, so the two must change together. The
      // extra "x" is signed too, leaving the nonce as the one mismatch.
      std::string withoutProof = "c=biws,r=" + nonce + (changeNonce ? "x" : "");
      std::string authMessage = firstBare + "," + serverFirst + "," + withoutProof;
      norda::hmacSha256({storedKey, 32}, norda::asBytes(authMessage), clientSignature);
      unsigned char proof[32];
      // A server holding just the stored key can undo this XOR with its own signature and hash the
      // result to check it.
      for (int i = 0; i < 32; ++i) proof[i] = clientKey[i] ^ clientSignature[i];
      norda::hmacSha256({salted, 32}, norda::asBytes("Server Key"), serverKey);
      norda::hmacSha256({serverKey, 32}, norda::asBytes(authMessage), serverSignature);
      return frontend('p', withoutProof + ",p=" + encode64(proof, 32));
   }

   // Meaningful only after the second answer has filled the signature. The text must come without
   // the request code.
   bool verifyServerFinal(const std::string& text) const { return text == "v=" + encode64(serverSignature, 32); }

   private:
   std::string password;
   bool changeNonce;
   // Must contain no comma, which would end the attribute early.
   std::string clientNonce = "fyko+d2lbbFgONRv9qkxdawL";
   std::string firstBare;
   unsigned char serverSignature[32] = {};
};

}
