// Pipe communicator: transfers over the connected Unix-domain socket of a pipe instance.
#include "infra/net/NamedPipeCommunicator.hpp"

#include "infra/net/Continuation.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace norda {

// Carries a connected pipe instance's byte traffic and identifies the user at its other end. The
// constructor takes the instance over and detaches its listener; blocking and asynchronous
// transfers then go straight to its socket handle, until close() ends it. TLS is refused through
// the continuation.
NamedPipeCommunicator::NamedPipeCommunicator(NamedPipe&& pipe) : pipe(std::move(pipe)), pipeName(this->pipe.name()) {
   // The parameter of the same name has been moved from by now, so this-> is needed to reach the
   // member.
   this->pipe.detachListener();
}

// post() calls its handler without arguments, so append() supplies the error and a transfer count
// of 0. The TLS context is not used.
void NamedPipeCommunicator::startSSL(boost::asio::ssl::context&, Continuation&& continuation) {
   // Posted, so that the continuation completes on the I/O context like any other step.
   boost::asio::post(pipe.getIoContext(),
      boost::asio::append(std::move(continuation), std::make_error_code(std::errc::protocol_not_supported), std::size_t(0)));
}

std::optional<PeerCredentials> NamedPipeCommunicator::obtainPeerCredentials() {
   ucred credentials{};
   socklen_t length = sizeof(credentials);
   if (::getsockopt(pipe.handle().native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
      throw std::system_error(errno, std::generic_category(), "NamedPipeCommunicator::obtainPeerCredentials(): getsockopt()");
   // sysconf() gives -1 when there is no fixed limit; the buffer then starts at 16384 bytes.
   long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
   std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
   passwd entry{};
   passwd* found = nullptr;
   int error;
   // ERANGE means that the entry did not fit, so the buffer doubles, 16384 to 32768 and so on.
   // getpwuid_r() returns its error instead of setting errno.
   while ((error = ::getpwuid_r(credentials.uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
      buffer.resize(buffer.size() * 2);
   if (error != 0)
      throw std::system_error(error, std::generic_category(), "NamedPipeCommunicator::obtainPeerCredentials(): getpwuid_r()");
   // A missing user is no error: the call returns 0 and leaves found null.
   if (!found) return std::nullopt;
   // pw_name points into buffer, which therefore has to live until here.
   return PeerCredentials{credentials.uid, entry.pw_name};
}

void NamedPipeCommunicator::close() {
   if (pipe.is_open()) pipe.close();
}

// Blocks until all size bytes have arrived or an error ends the read; a peer that closes early
// gives an end-of-file error.
std::error_code NamedPipeCommunicator::readImpl(void* data, std::size_t size) {
   if (size == 0) return {};
   boost::system::error_code error;
   boost::asio::read(pipe.handle(), boost::asio::buffer(data, size), error);
   return error;
}

std::error_code NamedPipeCommunicator::writeImpl(const void* data, std::size_t size) {
   if (size == 0) return {};
   boost::system::error_code error;
   boost::asio::write(pipe.handle(), boost::asio::buffer(data, size), error);
   return error;
}

// The memory at data must stay valid until the continuation runs, as asio does not copy it. The
// same holds for asyncWriteImpl().
void NamedPipeCommunicator::asyncReadImpl(void* data, std::size_t size, Continuation&& continuation) {
   boost::asio::async_read(pipe.handle(), boost::asio::buffer(data, size), std::move(continuation));
}

void NamedPipeCommunicator::asyncWriteImpl(const void* data, std::size_t size, Continuation&& continuation) {
   boost::asio::async_write(pipe.handle(), boost::asio::buffer(data, size), std::move(continuation));
}

}
