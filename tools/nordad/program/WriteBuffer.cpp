// The server program's write buffer of a client connection, in its first form: the connection's
// message channel builds and destroys it; the wire protocol gives it its output buffering. It
// lives with the program, not the server library, so that library tests can supply their own.
#include "tools/nordad/WriteBuffer.hpp"

namespace server {

WriteBuffer::WriteBuffer(ClientConnection&, norda::GlobalInfrastructure&, norda::SessionId&) {}

WriteBuffer::~WriteBuffer() = default;

}
