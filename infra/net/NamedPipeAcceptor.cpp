// Pipe acceptor: accept loop over cloned instances and the blocking accept.
#include "infra/net/NamedPipeAcceptor.hpp"

#include "infra/net/NamedPipeCommunicator.hpp"

#include <boost/asio/dispatch.hpp>

namespace norda {

NamedPipeAcceptor::NamedPipeAcceptor(boost::asio::io_context& context, std::string pipeName, AcceptHandler handler)
   : Acceptor(context, std::move(handler)), pipeName(std::move(pipeName)), current(NamedPipe::create(context, this->pipeName)) {}

void NamedPipeAcceptor::startAccept() {
   // After a pause the acceptor may have closed meanwhile.
   if (closed || !current.is_open()) {
      boost::asio::dispatch(strand, [this] { onAccept(std::make_error_code(std::errc::operation_canceled)); });
      return;
   }
   current.async_accept([this](const std::error_code& error) {
      boost::asio::dispatch(strand, [this, error] { onAccept(error); });
   });
}

void NamedPipeAcceptor::onAccept(std::error_code error) {
   if (closed) {
      // Unlike an instance on a waiting name, a closed acceptor does not take the name again.
      handler(error ? error : std::make_error_code(std::errc::operation_canceled), nullptr, false);
      return;
   }
   if (error && pauseOnShortage(error)) return;
   if (!error) endShortage();
   NamedPipe next;
   try {
      next = current.clone();
   } catch (const std::system_error& failure) {
      handler(error ? error : failure.code(), nullptr, false);
      return;
   }
   NamedPipe connected = std::move(current);
   current = std::move(next);
   bool continuing = current.is_open();
   handler(error, std::make_unique<NamedPipeCommunicator>(std::move(connected)), continuing);
   if (continuing) startAccept();
}

std::unique_ptr<Communicator> NamedPipeAcceptor::accept(std::chrono::milliseconds timeout, std::error_code& error) {
   auto outcome = std::make_shared<std::error_code>(pendingMarker());
   try {
      current.async_accept([outcome](const std::error_code& result) { *outcome = result; });
   } catch (const std::system_error& failure) {
      // A closed instance, as after a timed-out accept, fails at once.
      error = failure.code();
      return nullptr;
   }
   awaitWithTimeout(timeout, outcome, [this] {
      if (current.is_open()) current.close();
   });
   error = *outcome;
   if (error) return nullptr;
   NamedPipe next = NamedPipe::createInstance(context, pipeName);
   auto communicator = std::make_unique<NamedPipeCommunicator>(std::move(current));
   current = std::move(next);
   return communicator;
}

void NamedPipeAcceptor::close() {
   closed = true;
   cancelPause();
   if (current.is_open()) current.close();
}

}
