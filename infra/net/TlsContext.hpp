// TLS client contexts of the HTTP clients and the ways their certificate stores are filled.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace norda::telemetry {

// A client context limited to TLS 1.2; it verifies nothing until its owner sets a verify mode.
std::shared_ptr<boost::asio::ssl::context> makeTls12ClientContext();

// Adds every certificate and every revocation list of the PEM text to the context's store;
// text without PEM blocks changes nothing. Reports nothing.
void addCertificatesFromPem(SSL_CTX* context, const std::string& pemText);

// Makes the context trust the system's root certificates: OpenSSL's default verify paths (the
// distribution's certificate file and hashed directory, or SSL_CERT_FILE and SSL_CERT_DIR when
// set). Reports nothing.
void addSystemRootCertificates(SSL_CTX* context);

}
