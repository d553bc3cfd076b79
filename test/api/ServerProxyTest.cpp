// The callback listeners: named pipes and the two proxy kinds, with fake servers that call back.
#include "api/IpcNamedPipe.hpp"
#include "api/ServerProxy.hpp"
#include "infra/net/ConnectionDescriptor.hpp"

#include "InstanceSupport.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

namespace {

using nordaapi::test::thrownText;

using nordaapi::IPC_CreateServerProxy;
using nordaapi::IPC_NamedPipe;
using nordaapi::IPC_ServerProxy;
using nordaapi::IPC_Socket;

const std::string token = "0123456789abcdef";

// What the server sends: a byte N, then the text and a zero byte.
std::string frame(const std::string& text) { return std::string(1, static_cast<char>(text.size() + 1)) + text + '\0'; }

// A client of a named pipe, as the server makes it: a plain Unix-domain socket.
struct PipeClient {
   int fd = -1;
   explicit PipeClient(const IPC_NamedPipeConnectionDescriptor& descriptor) {
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::string path = descriptor.pipePath();
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
   }
   ~PipeClient() { ::close(fd); }
   void send(const std::string& bytes) { EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size())); }
};

// A client of the TCP proxy on the endpoint that it reports.
struct TcpClient {
   IPC_Socket socket;
   explicit TcpClient(IPC_ServerProxy& proxy) {
      auto endpoint = proxy.GetListenDescriptor();
      auto& tcp = dynamic_cast<const IPC_SocketConnectionDescriptor&>(*endpoint);
      socket.Connect(tcp.host(), tcp.port());
   }
   void send(const std::string& bytes) { socket.Send(bytes.data(), bytes.size()); }
};

std::unique_ptr<IPC_ServerProxy> tcpProxy() { return IPC_CreateServerProxy(IPC_SocketConnectionDescriptor("localhost", 0), token); }

TEST(NamedPipeTest, AutoNameIsAFreshGuid) {
   IPC_NamedPipe first, second;
   first.Listen("auto");
   second.Listen("auto");
   const std::string& name = first.GetDescriptor()->pipeName();
   EXPECT_TRUE(std::regex_match(name, std::regex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"))) << name;
   EXPECT_NE(name, second.GetDescriptor()->pipeName());
   EXPECT_EQ(first.GetDescriptor()->host(), ".");
}

TEST(NamedPipeTest, SelectPicksTheConnectedPipeAndTimesOutWithout) {
   IPC_NamedPipe quiet, called;
   quiet.Listen("auto");
   called.Listen("auto");
   std::set<IPC_NamedPipe*> pipes{&quiet, &called};
   EXPECT_EQ(thrownText<std::runtime_error>([&] { IPC_NamedPipe::Select(pipes, 100); }),
      "IPC_NamedPipe::Select(WaitForMultipleObjects): Timeout");
   PipeClient client(*called.GetDescriptor());
   // 0 waits without limit; the client is there already.
   IPC_NamedPipe::Select(pipes, 0);
   EXPECT_EQ(pipes, std::set<IPC_NamedPipe*>{&called});
   auto accepted = called.Accept();
   EXPECT_TRUE(accepted->PeerIsSameUser());
   EXPECT_EQ(accepted->GetDescriptor()->toString(), called.GetDescriptor()->toString());
   client.send("abc");
   std::string got;
   while (got.size() < 3) {
      char buffer[8];
      ASSERT_TRUE(accepted->WaitReadable(0));
      got.append(buffer, accepted->Read(buffer, sizeof(buffer)));
   }
   EXPECT_EQ(got, "abc");
   ::shutdown(client.fd, SHUT_RDWR);
   char buffer[8];
   EXPECT_EQ(thrownText<IPC_NamedPipe::pipe_closed>([&] { accepted->Read(buffer, sizeof(buffer)); }), std::strerror(EPIPE));
}

TEST(NamedPipeTest, CloseRemovesThePipe) {
   IPC_NamedPipe pipe;
   pipe.Listen("auto");
   std::string path = pipe.GetDescriptor()->pipePath();
   EXPECT_EQ(::access(path.c_str(), F_OK), 0);
   pipe.Close();
   EXPECT_NE(::access(path.c_str(), F_OK), 0);
   // The object listens again.
   pipe.Listen("auto");
   EXPECT_EQ(::access(pipe.GetDescriptor()->pipePath().c_str(), F_OK), 0);
}

TEST(ServerProxyTest, CallbackMessages) {
   std::string longText = "krv.pipe://./pipe/" + std::string(255 - 18, 'p');
   struct Case {
      std::string message;
      // Empty: the descriptor is refused.
      std::string received;
   } cases[] = {
      {frame("krv.tcp://localhost:6543") + frame(token), "krv.tcp://localhost:6543"},
      {frame("krv.pipe://./pipe/abc") + frame(token), "krv.pipe://./pipe/abc"},
      // The text ends at the first zero byte.
      {std::string("\x1akrv.tcp://localhost:6543\0Z", 27) + frame(token), "krv.tcp://localhost:6543"},
      // 255 bytes without a zero byte are the whole text.
      {std::string(1, '\xff') + longText + frame(token), longText},
      {std::string(1, '\0') + frame(token), ""},
   };
   for (const Case& c : cases) {
      auto proxy = tcpProxy();
      TcpClient client(*proxy);
      client.send(c.message);
      if (c.received.empty()) {
         EXPECT_THROW(proxy->WaitForDescriptor(0, true), std::invalid_argument);
         EXPECT_EQ(proxy->GetReceivedDescriptor(), nullptr);
         continue;
      }
      ASSERT_TRUE(proxy->WaitForDescriptor(0, true)) << c.received;
      EXPECT_EQ(proxy->GetReceivedDescriptor()->toString(), IPC_ConnectionDescriptor::parse(c.received)->toString());
      // The listener is gone, the connection held: a second call returns at once.
      EXPECT_FALSE(proxy->WaitForDescriptor(0, true));
      EXPECT_THROW(proxy->GetListenDescriptor(), std::logic_error);
   }
}

TEST(ServerProxyTest, ClosingTheProxyEndsTheHeldConnection) {
   auto proxy = tcpProxy();
   TcpClient client(*proxy);
   client.send(frame("krv.tcp://localhost:6543") + frame(token));
   ASSERT_TRUE(proxy->WaitForDescriptor(0, true));
   proxy->Close();
   char byte;
   EXPECT_EQ(thrownText<IPC_Socket::socket_closed>([&] { client.socket.Recv(&byte, 1); }),
      "The connection was closed by the peer in IPC_Socket::Recv(len=1)");
   EXPECT_NE(proxy->GetReceivedDescriptor(), nullptr);
}

TEST(ServerProxyTest, PeersThatDoNotCompleteTheirMessage) {
   auto proxy = tcpProxy();
   {
      TcpClient wrongToken(*proxy);
      wrongToken.send(frame("krv.tcp://localhost:1") + frame("fedcba9876543210"));
      EXPECT_EQ(thrownText<std::runtime_error>([&] { proxy->WaitForDescriptor(0, true); }),
         "The peer on the callback connection did not send the token of the started server");
   }
   {
      TcpClient shortMessage(*proxy);
      shortMessage.send(std::string("\x10krv", 4));
      shortMessage.socket.Close();
      EXPECT_EQ(thrownText<IPC_Socket::socket_closed>([&] { proxy->WaitForDescriptor(0, true); }),
         "The connection was closed by the peer in IPC_Socket::Recv(len=13)");
   }
   {
      // Connects and stays silent: the proxy gives up on it instead of hanging.
      TcpClient silent(*proxy);
      EXPECT_EQ(thrownText<std::runtime_error>([&] { proxy->WaitForDescriptor(0, true); }),
         "The peer on the callback connection sent no complete message in time");
   }
   // The listener still waits for the real server.
   TcpClient server(*proxy);
   server.send(frame("krv.tcp://localhost:6543") + frame(token));
   EXPECT_TRUE(proxy->WaitForDescriptor(0, true));
}

TEST(ServerProxyTest, SocketProxyWithoutPeer) {
   auto proxy = tcpProxy();
   EXPECT_FALSE(proxy->WaitForDescriptor(100, true));
   EXPECT_FALSE(proxy->WaitForDescriptor(-1, true));
   // Still listening, on the port the system chose.
   auto endpoint = proxy->GetListenDescriptor();
   EXPECT_NE(dynamic_cast<const IPC_SocketConnectionDescriptor&>(*endpoint).port(), 0);
   EXPECT_FALSE(proxy->WaitForDescriptor(100, false));
   EXPECT_THROW(proxy->GetListenDescriptor(), std::logic_error);
   EXPECT_FALSE(proxy->WaitForDescriptor(0, true));
}

TEST(ServerProxyTest, PipeProxyTimesOutAndAcceptsTheCallback) {
   // The host of the descriptor plays no part: the pipe is made on this machine.
   auto proxy = IPC_CreateServerProxy(IPC_NamedPipeConnectionDescriptor("elsewhere", "auto"), token);
   auto endpoint = proxy->GetListenDescriptor();
   auto& pipe = dynamic_cast<const IPC_NamedPipeConnectionDescriptor&>(*endpoint);
   EXPECT_EQ(pipe.host(), ".");
   EXPECT_NE(pipe.pipeName(), "auto");
   EXPECT_EQ(thrownText<std::runtime_error>([&] { proxy->WaitForDescriptor(100, false); }),
      "IPC_NamedPipe::Select(WaitForMultipleObjects): Timeout");
   // The listener stays after the time-out.
   PipeClient server(pipe);
   server.send(frame("krv.pipe://./pipe/served") + frame(token));
   // The client is there: no limit is needed.
   ASSERT_TRUE(proxy->WaitForDescriptor(0, false));
   EXPECT_EQ(proxy->GetReceivedDescriptor()->toString(), "krv.pipe://./pipe/served");
   EXPECT_FALSE(proxy->WaitForDescriptor(100, false));
}

TEST(ServerProxyTest, OtherDescriptorsAreRefused) {
   EXPECT_EQ(thrownText<std::range_error>([] { IPC_CreateServerProxy(IPC_DomainSocketConnectionDescriptor("h", "d"), token); }),
      "Unknown descriptor type");
}

}
