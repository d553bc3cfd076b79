// The outgoing message buffer of a client connection, as the connection's message channel builds it.
#pragma once

namespace norda {
class GlobalInfrastructure;
struct SessionId;
}

namespace server {

class ClientConnection;

// Defined with the wire-protocol server; the channel only builds and destroys it.
class WriteBuffer {
   public:
   // May throw, in which case nothing of it remains.
   WriteBuffer(ClientConnection& connection, norda::GlobalInfrastructure& infrastructure, norda::SessionId& sessionId);
   ~WriteBuffer();
   WriteBuffer(const WriteBuffer&) = delete;
   WriteBuffer& operator=(const WriteBuffer&) = delete;
};

}
