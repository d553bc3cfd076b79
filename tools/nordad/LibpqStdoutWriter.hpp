// The output stream of a COPY TO STDOUT on a client connection: CopyOutResponse, the data as CopyData messages, CopyDone.
#pragma once

#include "rts/external/ExternalTargetWriter.hpp"
#include "tools/nordad/LibpqCopyProtocol.hpp"

#include <cstdint>

namespace server {

class LibpqStdoutWriter final : public norda::ExternalTargetWriter, public LibpqCopyProtocolBase {
   public:
   // Sends CopyOutResponse for columnCount columns, in binary or text format.
   LibpqStdoutWriter(ClientConnection& connection, uint16_t columnCount, bool binary, QueryBase& record);
   // Without finish the transport is given back without CopyDone; the statement's error follows.
   ~LibpqStdoutWriter() override;

   // One CopyData message per 16 MiB of data; nothing for size 0.
   void write(const void* data, uint64_t size) override;
   // CopyDone; the transport goes back to the connection.
   void finish() override;
};

}
