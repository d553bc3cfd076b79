// Pipe communicator: transfers over the connected Unix-domain socket of a pipe instance.
#include "infra/net/NamedPipeCommunicator.hpp"

#include "infra/net/Continuation.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace norda {

NamedPipeCommunicator::NamedPipeCommunicator(NamedPipe&& pipe) : pipe(std::move(pipe)), pipeName(this->pipe.name()) {
   this->pipe.detachListener();
}

void NamedPipeCommunicator::startSSL(boost::asio::ssl::context&, Continuation&& continuation) {
   // Posted, so that the continuation completes on the I/O context like any other step.
   boost::asio::post(pipe.getIoContext(),
      boost::asio::append(std::move(continuation), std::make_error_code(std::errc::protocol_not_supported), std::size_t(0)));
}

void NamedPipeCommunicator::close() {
   if (pipe.is_open()) pipe.close();
}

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

void NamedPipeCommunicator::asyncReadImpl(void* data, std::size_t size, Continuation&& continuation) {
   boost::asio::async_read(pipe.handle(), boost::asio::buffer(data, size), std::move(continuation));
}

void NamedPipeCommunicator::asyncWriteImpl(const void* data, std::size_t size, Continuation&& continuation) {
   boost::asio::async_write(pipe.handle(), boost::asio::buffer(data, size), std::move(continuation));
}

}
