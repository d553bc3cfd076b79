// TCP communicator: plain or TLS transfers over one connected socket.
#include "infra/net/TcpIpCommunicator.hpp"

#include "infra/net/Continuation.hpp"
#include "infra/net/SystemErrors.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace norda {

using net::throwSystemError;

TcpIpCommunicator::TcpIpCommunicator(boost::asio::ip::tcp::socket&& socket) : socket(std::move(socket)) {
   boost::system::error_code error;
   this->socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
   if (error) throwSystemError(error, "TcpIpCommunicator(): Socket::set_option(no_delay)");
}

TcpIpCommunicator::~TcpIpCommunicator() {
   if (socket.is_open()) {
      closeRequested.store(true);
      try {
         close();
      } catch (const std::system_error&) {
         // The socket member closes itself below; nothing more can be done about it here.
      }
   }
}

void TcpIpCommunicator::startSSL(boost::asio::ssl::context& context, Continuation&& continuation) {
   tls = std::make_unique<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>>(socket, context);
   if (receivedAheadEnd != receivedAheadBegin) {
      boost::asio::post(socket.get_executor(),
         boost::asio::append(std::move(continuation), std::make_error_code(std::errc::protocol_error), std::size_t{0}));
      return;
   }
   tls->async_handshake(boost::asio::ssl::stream_base::server, std::move(continuation));
}

void TcpIpCommunicator::cancel() {
   boost::system::error_code error;
   socket.cancel(error);
   if (error) throwSystemError(error, "TcpIpCommunicator::cancel()");
}

namespace {
template <class Endpoint>
Endpoint endpointOf(boost::asio::ip::tcp::socket& socket, bool remote, const char* what) {
   boost::system::error_code error;
   Endpoint endpoint = remote ? socket.remote_endpoint(error) : socket.local_endpoint(error);
   if (error) throwSystemError(error, what);
   return endpoint;
}
}

std::string TcpIpCommunicator::getLocalAddress() {
   return endpointOf<boost::asio::ip::tcp::endpoint>(socket, false, "TcpIpCommunicator::getLocalAddress()").address().to_string();
}

uint16_t TcpIpCommunicator::getLocalPort() {
   return endpointOf<boost::asio::ip::tcp::endpoint>(socket, false, "TcpIpCommunicator::getLocalPort()").port();
}

std::string TcpIpCommunicator::getRemoteAddress() {
   return endpointOf<boost::asio::ip::tcp::endpoint>(socket, true, "TcpIpCommunicator::getRemoteAddress()").address().to_string();
}

uint16_t TcpIpCommunicator::getRemotePort() {
   return endpointOf<boost::asio::ip::tcp::endpoint>(socket, true, "TcpIpCommunicator::getRemotePort()").port();
}

void TcpIpCommunicator::close() {
   if (!socket.is_open()) return;
   boost::system::error_code error;
   socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, error);
   if (error) throwSystemError(error, "TcpIpCommunicator::close(): Socket::shutdown()");
   socket.close(error);
   if (error) throwSystemError(error, "TcpIpCommunicator::close(): Socket::close()");
}

bool TcpIpCommunicator::hasInputWaiting() {
   if (tls || !socket.is_open()) return false;
   if (receivedAheadEnd != receivedAheadBegin) return true;
   int waiting = 0;
   return ::ioctl(socket.native_handle(), FIONREAD, &waiting) == 0 && waiting > 0;
}

std::size_t TcpIpCommunicator::takeReceivedAhead(void* data, std::size_t size) noexcept {
   std::size_t moved = std::min(size, receivedAheadEnd - receivedAheadBegin);
   if (moved == 0) return 0;
   std::memcpy(data, receivedAhead.get() + receivedAheadBegin, moved);
   receivedAheadBegin += moved;
   if (receivedAheadBegin == receivedAheadEnd) receivedAheadBegin = receivedAheadEnd = 0;
   return moved;
}

std::error_code TcpIpCommunicator::readImpl(void* data, std::size_t size) {
   if (size == 0) return {};
   boost::system::error_code error;
   if (tls) {
      boost::asio::read(*tls, boost::asio::buffer(data, size), error);
   } else {
      std::size_t taken = takeReceivedAhead(data, size);
      if (taken == size) return {};
      data = static_cast<char*>(data) + taken;
      size -= taken;
      // Each step asks for all that is still missing, not Boost.Asio's 64 KiB: a large message (COPY's
      // data) then takes a few receives rather than one per 64 KiB, each of which acknowledges and
      // wakes the sender.
      auto missing = [size](const boost::system::error_code& failed, std::size_t moved) -> std::size_t {
         return failed ? 0 : size - moved;
      };
      boost::asio::read(socket, boost::asio::buffer(data, size), missing, error);
   }
   return error;
}

std::error_code TcpIpCommunicator::writeImpl(const void* data, std::size_t size) {
   if (size == 0) return {};
   boost::system::error_code error;
   if (tls)
      boost::asio::write(*tls, boost::asio::buffer(data, size), error);
   else
      boost::asio::write(socket, boost::asio::buffer(data, size), error);
   return error;
}

namespace {

// A transfer tried at once moves at most what one step of Boost.Asio's transfer-all operations moves.
constexpr std::size_t largestTransferAtOnce = 65536;
// A read of fewer bytes receives into the buffer of bytes received ahead; larger ones (COPY's data)
// receive into the caller's memory, without a second copy.
constexpr std::size_t receiveAheadCapacity = 16384;

// What a send or receive tried at once came to: all bytes moved, some (the rest is left to the
// I/O loop), none because the socket would wait, or the end of the transfer with an error.
struct AtOnce {
   std::size_t moved = 0;
   bool ended = false;
   std::error_code error;
};

AtOnce interpret(ssize_t result, std::size_t size, bool receiving) {
   if (result > 0) return {static_cast<std::size_t>(result), static_cast<std::size_t>(result) == size, {}};
   // A receive of 0 bytes is the end of the stream, reported as Boost.Asio reports it.
   if (result == 0) return {0, receiving, receiving ? std::error_code(boost::system::error_code(boost::asio::error::eof)) : std::error_code()};
   if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {};
   return {0, true, std::error_code(errno, std::system_category())};
}

// Whether a transfer of size bytes started here may be tried at once, its continuation then run by
// this thread after its current step.
bool tryAtOnce(std::size_t size) {
   return size > 0 && size <= largestTransferAtOnce && Continuation::canRunAfterCurrentStep();
}

}

void TcpIpCommunicator::asyncReadImpl(void* data, std::size_t size, Continuation&& continuation) {
   if (tls) {
      boost::asio::async_read(*tls, boost::asio::buffer(data, size), std::move(continuation));
      return;
   }
   auto* target = static_cast<char*>(data);
   std::size_t moved = takeReceivedAhead(target, size);
   if (moved != 0 && moved == size) {
      // Served without the socket: at once where the thread may run the next step, else as a step of the loop.
      if (Continuation::canRunAfterCurrentStep())
         Continuation::runAfterCurrentStep(std::move(continuation), socket.get_executor());
      else
         boost::asio::post(socket.get_executor(), boost::asio::append(std::move(continuation), std::error_code(), size));
      return;
   }
   std::size_t missing = size - moved;
   if (tryAtOnce(missing)) {
      // Everything received ahead was taken above, so the buffer is empty here.
      bool ahead = missing < receiveAheadCapacity;
      if (ahead && !receivedAhead) receivedAhead = std::make_unique_for_overwrite<char[]>(receiveAheadCapacity);
      char* into = ahead ? receivedAhead.get() : target + moved;
      std::size_t room = ahead ? receiveAheadCapacity : missing;
      AtOnce result = interpret(::recv(socket.native_handle(), into, room, MSG_DONTWAIT), room, true);
      if (ahead && result.moved != 0) {
         receivedAheadEnd = result.moved;
         result.moved = takeReceivedAhead(target + moved, missing);
         result.ended = result.moved == missing;
      }
      if (result.ended) {
         Continuation::runAfterCurrentStep(std::move(continuation), socket.get_executor(), result.error);
         return;
      }
      moved += result.moved;
   }
   boost::asio::async_read(socket, boost::asio::buffer(target + moved, size - moved), std::move(continuation));
}

void TcpIpCommunicator::asyncWriteImpl(const void* data, std::size_t size, Continuation&& continuation) {
   if (tls) {
      boost::asio::async_write(*tls, boost::asio::buffer(data, size), std::move(continuation));
      return;
   }
   std::size_t moved = 0;
   if (tryAtOnce(size)) {
      AtOnce result = interpret(::send(socket.native_handle(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL), size, false);
      if (result.ended) {
         Continuation::runAfterCurrentStep(std::move(continuation), socket.get_executor(), result.error);
         return;
      }
      moved = result.moved;
   }
   boost::asio::async_write(socket, boost::asio::buffer(static_cast<const char*>(data) + moved, size - moved), std::move(continuation));
}

}
