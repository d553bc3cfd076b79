// The execution input of one statement run by a client connection: where its result rows go
// and in which formats, the client's COPY streams, and the query record that receives its figures.
#pragma once

#include "rts/statement/ExecutionInputInfo.hpp"

#include <cstdint>

namespace norda {
struct Cursor;
}

namespace server {

class ClientConnection;
class WriteBuffer;
class QueryBase;

// Lives on the stack of the connection code that executes the statement. Generated code reads
// writeBuffer and resultFormatCodes directly.
struct LibpqExecutionInputInfo final : norda::ExecutionInputInfo {
   LibpqExecutionInputInfo(WriteBuffer& writeBuffer, const int16_t* resultFormatCodes, ClientConnection& connection,
      QueryBase& record)
      : writeBuffer(&writeBuffer), resultFormatCodes(resultFormatCodes), connection(&connection), record(&record) {}

   // The streams of COPY FROM STDIN and COPY TO STDOUT over the connection, whose figures go
   // into the record. More than 65,535 output columns fail with 54011 before anything is sent.
   std::unique_ptr<norda::ExternalSourceReader> createStdinReader(uint16_t columnCount, bool binary) override;
   std::unique_ptr<norda::ExternalTargetWriter> createStdoutWriter(uint64_t columnCount, bool binary) override;

   WriteBuffer* writeBuffer;
   // One code per result column (0 text, 1 PostgreSQL binary, 2 the engine's binary form, any
   // other text), or null: every column then takes the session's default_result_format_code.
   const int16_t* resultFormatCodes;
   ClientConnection* connection;
   QueryBase* record;
};

// Stores what an Execute of the portal tells its statement, in this order: the row limit (0, no
// limit, as the largest signed 64-bit count), the cursor's id and cookie, and, once the cursor
// holds its rows, the direction of a fetch of the next n rows.
void storeExecuteInputs(norda::ExecutionInputInfo& input, const norda::Cursor& cursor, uint32_t rowLimit);

}
