// SASLprep (RFC 4013) preparation of passwords before they are hashed.
#pragma once

#include <string>
#include <string_view>

namespace norda {

// Result of saslPrep; the values are the refusal codes callers may log.
enum class SaslPrepResult : int {
   Prepared = 0,
   InvalidUtf8 = 1,
   Prohibited = 2,
   Unassigned = 3,
   BidiViolation = 4,
};

// Prepares a password: printable ASCII is copied unchanged; other text must
// be valid UTF-8, non-ASCII spaces become U+0020, characters commonly mapped
// to nothing are dropped, and the result is refused when it holds a
// prohibited or unassigned character or breaks the bidirectional rule; the
// mapped text is then normalised to form KC. output is replaced on success
// and left empty on refusal.
SaslPrepResult saslPrep(std::string_view password, std::string& output);

}
