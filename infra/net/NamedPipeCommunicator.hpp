// The communicator of one local pipe connection, server or client end.
#pragma once

#include "infra/net/Communicator.hpp"
#include "infra/net/NamedPipe.hpp"

namespace norda {

class NamedPipeCommunicator final : public Communicator {
   public:
   // Takes a connected instance; a server instance no longer keeps its name served.
   explicit NamedPipeCommunicator(NamedPipe&& pipe);

   // A pipe has no TLS layer: the continuation completes with
   // std::errc::protocol_not_supported instead of leaving the client waiting.
   void startSSL(boost::asio::ssl::context& context, Continuation&& continuation) override;
   bool isSSL() const override { return false; }
   bool supportsTls() const override { return false; }
   void cancel() override { pipe.cancel(); }
   // The peer process's user (SO_PEERCRED): its uid as the id, its login name; none when the
   // uid has no user entry.
   std::optional<PeerCredentials> obtainPeerCredentials() override;
   // Both addresses are the pipe name and both ports 0.
   std::string getLocalAddress() override { return pipeName; }
   uint16_t getLocalPort() override { return 0; }
   std::string getRemoteAddress() override { return pipeName; }
   uint16_t getRemotePort() override { return 0; }
   void close() override;

   protected:
   std::error_code readImpl(void* data, std::size_t size) override;
   std::error_code writeImpl(const void* data, std::size_t size) override;
   void asyncReadImpl(void* data, std::size_t size, Continuation&& continuation) override;
   void asyncWriteImpl(const void* data, std::size_t size, Continuation&& continuation) override;

   private:
   NamedPipe pipe;
   std::string pipeName;
};

}
