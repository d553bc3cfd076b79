// The listener on one local pipe name, serving it through a chain of pipe instances.
#pragma once

#include "infra/net/Acceptor.hpp"
#include "infra/net/NamedPipe.hpp"

namespace norda {

class NamedPipeAcceptor final : public Acceptor {
   public:
   // Takes the name exclusively (NamedPipe::create); a name already served throws.
   NamedPipeAcceptor(boost::asio::io_context& context, std::string pipeName, AcceptHandler handler);

   // The next instance exists before the handler runs, so a second client can connect while
   // the first is handed over.
   void startAccept() override;
   std::unique_ptr<Communicator> accept(std::chrono::milliseconds timeout, std::error_code& error) override;
   // Closes the waiting instance; the loop then ends with continuing false.
   void close() override;
   std::string getEndpointText() override { return pipeName; }

   private:
   void onAccept(std::error_code error);

   std::string pipeName;
   NamedPipe current;
   bool closed = false;
};

}
