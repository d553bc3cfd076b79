// The frontend messages of the extended query protocol: decoding the bodies of Parse, Bind, Describe, Close and Execute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace server {

struct ParseMessage {
   std::string_view statementName;
   std::string_view queryText;
   std::vector<uint32_t> parameterTypeOids;
};

struct BindMessage {
   std::string_view portalName;
   std::string_view statementName;
   // As sent; parameterFormat gives the code that applies to a value.
   std::vector<uint16_t> parameterFormatCodes;
   // Views into the message body; none for a NULL value.
   std::vector<std::optional<std::string_view>> parameterValues;
   std::vector<uint16_t> resultFormatCodes;

   // The format of value i: the single code when one was sent for fewer values, 0 when
   // between 2 and the value count less one were sent, else the value's own code.
   uint16_t parameterFormat(size_t i) const;
};

// Describe and Close: the kind ('S' statement, 'P' portal) and the name.
struct TargetMessage {
   char kind = 0;
   std::string_view name;
};

struct ExecuteMessage {
   std::string_view portalName;
   // 0 = no limit.
   uint32_t maximumRowCount = 0;
};

// Each decoder gives none for a malformed body. The views point into the body.
std::optional<ParseMessage> decodeParse(const unsigned char* body, size_t length);
std::optional<BindMessage> decodeBind(const unsigned char* body, size_t length);
std::optional<TargetMessage> decodeTarget(const unsigned char* body, size_t length);
std::optional<ExecuteMessage> decodeExecute(const unsigned char* body, size_t length);

}
