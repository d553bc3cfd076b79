// The output stream of a COPY TO STDOUT on a client connection: CopyOutResponse, each row in a CopyData message, CopyDone.
#pragma once

#include "rts/statement/ExternalTargetWriter.hpp"
#include "tools/nordad/LibpqCopyProtocol.hpp"

#include <cstdint>
#include <vector>

namespace server {

class LibpqStdoutWriter final : public norda::ExternalTargetWriter, public LibpqCopyProtocolBase {
   public:
   // Sends CopyOutResponse for columnCount columns, in binary or text format.
   LibpqStdoutWriter(ClientConnection& connection, uint16_t columnCount, bool binary, QueryBase& record);
   // Without finish the transport is given back without CopyDone; the statement's error follows.
   ~LibpqStdoutWriter() override;

   // Gathers the bytes of the current row; sends them once they reach 16 MiB.
   void write(const void* data, uint64_t size) override;
   // One CopyData message per row, as PostgreSQL sends them; a row of more than 16 MiB in several.
   bool keepsRowsApart() const override { return true; }
   void endRow() override;
   // The bytes after the last row (the binary trailer) in a CopyData message of their own, then
   // CopyDone; the transport goes back to the connection.
   void finish() override;

   private:
   void sendRow();

   std::vector<norda::byte_t> row;
};

}
