// The builders of every message the server sends to a client, each written in place at its exact size.
#pragma once

#include "tools/nordad/CommandTagKind.hpp"
#include "tools/nordad/SerialLock.hpp"
#include "tools/nordad/WriteBuffer.hpp"

#include "infra/util/Sqlstate.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norda {
class LocalizedString;
class RuntimeException;
}

namespace server {

// The level word a NoticeResponse carries.
enum class NoticeLevel : uint8_t { Warning = 0, Notice = 1, Debug = 2, Info = 3, Log = 4 };

// One column of a RowDescription, as the statement layer describes it.
struct RowDescriptionField {
   std::string name;
   uint32_t tableOid = 0;
   int16_t columnAttribute = 0;
   uint32_t typeOid = 0;
   int16_t typeSize = 0;
   int32_t typeModifier = 0;
   int16_t formatCode = 0;
};

// Where a redirected client should connect instead.
struct RedirectTarget {
   uint8_t addressType = 0;
   std::string host;
   std::string port;
};

// Appending builders: one reservation of the exact size on the connection's write buffer.
void appendAuthenticationOk(SerialLock& lock, WriteBuffer& buffer);
// The salt's four bytes are sent in memory order.
void appendAuthenticationMD5Password(SerialLock& lock, WriteBuffer& buffer, uint32_t salt);
void appendAuthenticationSASL(SerialLock& lock, WriteBuffer& buffer, const std::vector<std::string>& mechanisms);
void appendAuthenticationSASLContinue(SerialLock& lock, WriteBuffer& buffer, const void* data, uint32_t length);
void appendAuthenticationSASLFinal(SerialLock& lock, WriteBuffer& buffer, const void* data, uint32_t length);
void appendRedirect(SerialLock& lock, WriteBuffer& buffer, const std::string& sessionIdentifier,
   const std::vector<RedirectTarget>& targets);
void appendBackendKeyData(SerialLock& lock, WriteBuffer& buffer, int32_t processId, int32_t secretKey);
void appendParameterStatus(SerialLock& lock, WriteBuffer& buffer, const std::string& name, const std::string& value);
// Status 0 is idle ('I'), 1 in a transaction block ('T'), anything else a failed block ('E').
void appendReadyForQuery(SerialLock& lock, WriteBuffer& buffer, uint8_t transactionStatus);
void appendParseComplete(SerialLock& lock, WriteBuffer& buffer);
void appendBindComplete(SerialLock& lock, WriteBuffer& buffer);
void appendCloseComplete(SerialLock& lock, WriteBuffer& buffer);
void appendParameterDescription(SerialLock& lock, WriteBuffer& buffer, const std::vector<uint32_t>& typeOids);
void appendRowDescription(SerialLock& lock, WriteBuffer& buffer, const std::vector<RowDescriptionField>& fields);
// A whole message built before, on the connection's buffer.
void appendMessage(SerialLock& lock, WriteBuffer& buffer, const std::string& message);
// The whole messages of a stretch of output, each with its type byte and length.
std::vector<std::string> splitMessages(std::string_view bytes);
void appendNoData(SerialLock& lock, WriteBuffer& buffer);
void appendEmptyQueryResponse(SerialLock& lock, WriteBuffer& buffer);
void appendPortalSuspended(SerialLock& lock, WriteBuffer& buffer);
void appendCommandComplete(SerialLock& lock, WriteBuffer& buffer, CommandTagKind kind, uint64_t rowCount);
void appendErrorResponse(SerialLock& lock, WriteBuffer& buffer, const norda::RuntimeException& error);
// The detail field is left out when detail is empty.
void appendNoticeResponse(SerialLock& lock, WriteBuffer& buffer, norda::Sqlstate state,
   const norda::LocalizedString& message, NoticeLevel level, const norda::LocalizedString& detail = {});

// A DataRow on a query's own buffer, without the serial lock. values holds one (begin, end)
// pair per column; a null begin is the SQL NULL. A row over 0x60000000 bytes raises 54S01.
void appendDataRow(WriteBuffer::QueryMessageBuffer& buffer, const norda::byte_t* const* values, uint32_t columnCount);

// The tag of a CommandComplete into a 50-byte buffer; returns its length with the zero byte.
// The kind is taken as a number so that a kind outside the table gives the empty tag.
uint32_t formatCommandTag(char (&tag)[50], uint8_t kind, uint64_t rowCount);

// Writers into memory the caller reserved at the size the matching size function gives.
uint64_t errorResponseSize(const norda::RuntimeException& error);
void writeErrorResponse(norda::byte_t* destination, const norda::RuntimeException& error);
uint64_t rowDescriptionSize(const std::vector<RowDescriptionField>& fields);
void writeRowDescription(norda::byte_t* destination, const std::vector<RowDescriptionField>& fields);
uint64_t redirectSize(const std::string& sessionIdentifier, const std::vector<RedirectTarget>& targets);
void writeRedirect(norda::byte_t* destination, const std::string& sessionIdentifier,
   const std::vector<RedirectTarget>& targets);
// CopyInResponse and CopyOutResponse: 8 + 2 bytes per column.
void writeCopyInResponse(norda::byte_t* destination, uint8_t overallFormat, const std::vector<uint16_t>& columnFormats);
void writeCopyOutResponse(norda::byte_t* destination, uint8_t overallFormat, const std::vector<uint16_t>& columnFormats);
// CopyData: 5 + length bytes.
void writeCopyData(norda::byte_t* destination, const void* data, uint32_t length);

}
