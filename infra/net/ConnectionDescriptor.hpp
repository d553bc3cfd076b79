// Endpoints of the transport as text: krv.tcp://[host]:port, krv.domain://<host>/domain/<name>, krv.pipe://<host>/pipe/<name>.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Format errors of parse() are std::invalid_argument with a readable message; a port beyond the
// signed 32-bit range is std::out_of_range "stoi argument out of range".
class IPC_ConnectionDescriptor {
   public:
   virtual ~IPC_ConnectionDescriptor() = default;
   virtual std::unique_ptr<IPC_ConnectionDescriptor> clone() const = 0;
   // The canonical text form, computed at construction.
   virtual const std::string& toString() const = 0;
   // "krv.tcp", "krv.domain" or "krv.pipe".
   virtual std::string_view scheme() const = 0;

   // Never null.
   static std::unique_ptr<IPC_ConnectionDescriptor> parse(std::string_view text);
};

class IPC_SocketConnectionDescriptor final : public IPC_ConnectionDescriptor {
   public:
   explicit IPC_SocketConnectionDescriptor(uint16_t port);
   // No validation: for hosts and ports that come from elsewhere than a descriptor text.
   IPC_SocketConnectionDescriptor(std::string_view host, uint16_t port);

   // rest is everything after "://".
   static std::unique_ptr<IPC_ConnectionDescriptor> parse(std::string_view rest);

   std::unique_ptr<IPC_ConnectionDescriptor> clone() const override;
   const std::string& toString() const override { return text; }
   std::string_view scheme() const override { return "krv.tcp"; }

   // Without IPv6 brackets; may be empty.
   const std::string& host() const { return hostText; }
   // 0 stands for "auto".
   uint16_t port() const { return portNumber; }
   // localhost, ::1, 0:0:0:0:0:0:0:1 (any case) or a host starting with "127.".
   bool isLocalhost() const;

   private:
   std::string hostText;
   uint16_t portNumber;
   std::string text;
};

class IPC_DomainSocketConnectionDescriptor final : public IPC_ConnectionDescriptor {
   public:
   IPC_DomainSocketConnectionDescriptor(std::string_view host, std::string_view domainName);

   static std::unique_ptr<IPC_ConnectionDescriptor> parse(std::string_view rest);

   std::unique_ptr<IPC_ConnectionDescriptor> clone() const override;
   const std::string& toString() const override { return text; }
   std::string_view scheme() const override { return "krv.domain"; }

   const std::string& host() const { return hostText; }
   const std::string& domainName() const { return domainText; }

   private:
   std::string domainText;
   std::string hostText;
   std::string text;
};

class IPC_NamedPipeConnectionDescriptor final : public IPC_ConnectionDescriptor {
   public:
   // Host ".".
   explicit IPC_NamedPipeConnectionDescriptor(std::string_view pipeName);
   IPC_NamedPipeConnectionDescriptor(std::string_view host, std::string_view pipeName);

   static std::unique_ptr<IPC_ConnectionDescriptor> parse(std::string_view rest);

   std::unique_ptr<IPC_ConnectionDescriptor> clone() const override;
   const std::string& toString() const override { return text; }
   std::string_view scheme() const override { return "krv.pipe"; }

   const std::string& host() const { return hostText; }
   // Possibly the word "auto".
   const std::string& pipeName() const { return pipeText; }
   // The socket file that serves the pipe name (norda::namedPipeSocketPath); pipes are local,
   // so the host plays no part. Throws what that function throws.
   std::string pipePath() const;

   private:
   std::string hostText;
   std::string pipeText;
   std::string text;
};
