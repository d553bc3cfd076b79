// The text of a Query message: reading it from the message body and cutting it into statements.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The part that stands for text the lexer could not read; parsing it fails.
inline constexpr std::string_view lexerErrorMarker = "\\lexererror invalid characters in input";

// The text of a Query body: the bytes up to the first zero byte, which must be the last byte
// of the body; a body without any zero byte is all text. None for a malformed body.
std::optional<std::string_view> readQueryText(const unsigned char* body, size_t length);

// Cuts the text into statements at the semicolons outside braces. Strings, quoted identifiers
// and comments never split; segments without any token give no part. At input the lexer
// cannot read, the parts are the statements before it, the lexer-error marker and the rest of
// the text from the start of the statement that holds it.
std::vector<std::shared_ptr<const std::string>> splitQueryText(std::string_view text);

// The text with every password literal of its role and user statements and every encryption
// key of its database statements replaced by "****".
std::string maskPasswordLiterals(std::string_view text);

// The shortest part of a secret that an excerpt cut off inside it may show and still is masked.
inline constexpr size_t minimumExcerptPart = 4;
// An error message, detail or hint of the statement text with every secret of the statement
// replaced by "****", also where an excerpt shows only its beginning or its end.
std::string maskSecretsInMessage(std::string_view statementText, std::string_view message);

}
