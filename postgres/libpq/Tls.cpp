// TLS over the connection's transport: OpenSSL 3 with a BIO of the library's own that reads and
// writes through the plain transfer, the certificate checks and the encrypted transfer.
#include "postgres/libpq/Internal.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace norda::pq {

namespace {

// Runs TLS for a connection on top of its plain transfer functions. pgtlsOpen builds the session
// on its first call and is then called again until the handshake ends; after that it keeps the
// server certificate and, for verify-full, compares its names with the host. Encrypted bytes pass
// through a custom BIO whose callbacks find the connection in the BIO's data, and they signal "try
// later" through errno and the retry flags. Failures during opening write conn->errorMessage and
// go through pgtlsClose, which releases the session and the certificate.
std::string errorDescription() {
   unsigned long code = ERR_get_error();
   if (code == 0) return "no SSL error reported";
   const char* reason = ERR_reason_error_string(code);
   if (reason) return std::string(reason).substr(0, 127);
   return "SSL error code " + std::to_string(code);
}

int bioRead(BIO* bio, char* buffer, int length) {
   auto* conn = static_cast<PGconnection*>(BIO_get_data(bio));
   ssize_t n = pqsecure_raw_read(conn, buffer, size_t(length));
   // Flags left from an earlier call would make OpenSSL take a real failure for a retry, so they
   // are cleared before errno is judged.
   BIO_clear_retry_flags(bio);
   // Only a negative result can be a retry here; 0 means end of stream and must reach OpenSSL as
   // such.
   if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
   return static_cast<int>(n);
}

int bioWrite(BIO* bio, const char* data, int length) {
   auto* conn = static_cast<PGconnection*>(BIO_get_data(bio));
   ssize_t n = pqsecure_raw_write(conn, data, size_t(length));
   BIO_clear_retry_flags(bio);
   if (n <= 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
   return static_cast<int>(n);
}

// The socket BIO's other functions with our read and write; made once per process.
BIO_METHOD* socketAdaptor() {
   // The initialization of a local static is thread-safe and runs once. A failure is kept too:
   // later calls then get nullptr again, and makeSession reports it.
   static BIO_METHOD* method = [] {
      const BIO_METHOD* socket = BIO_s_socket();
      int index = BIO_get_new_index();
      // The index from BIO_get_new_index is combined with the source/sink flag, which marks the
      // BIO as an end point of a chain and not a filter.
      BIO_METHOD* made = index < 0 ? nullptr : BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "norda protocol socket");
      if (!made) return made;
      BIO_meth_set_write(made, bioWrite);
      BIO_meth_set_read(made, bioRead);
      BIO_meth_set_gets(made, BIO_meth_get_gets(socket));
      BIO_meth_set_puts(made, BIO_meth_get_puts(socket));
      BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(socket));
      BIO_meth_set_create(made, BIO_meth_get_create(socket));
      BIO_meth_set_destroy(made, BIO_meth_get_destroy(socket));
      BIO_meth_set_callback_ctrl(made, BIO_meth_get_callback_ctrl(socket));
      return made;
   }();
   return method;
}

bool fileExists(const std::string& path, bool& otherFailure, int& error) {
   struct stat status {};
   otherFailure = false;
   if (::stat(path.c_str(), &status) == 0) return true;
   error = errno;
   // ENOENT and ENOTDIR mean the file is simply absent. Other errors set otherFailure, so that a
   // caller can tell a missing file from one it could not examine.
   otherFailure = errno != ENOENT && errno != ENOTDIR;
   return false;
}

// Drops the half-made session so that a later pgtlsOpen starts afresh. The message must be written
// before this call; pgtlsClose preserves it across the shutdown.
PollingStatus openFailure(PGconnection* conn) {
   pgtlsClose(conn);
   return PollingFailed;
}

// One certificate name against the host: 1 match, 0 no match, -1 an error (message written).
int matchName(PGconnection* conn, const ASN1_STRING* name, const std::string& host, std::string& first) {
   if (!name) {
      printfPQExpBuffer(&conn->errorMessage, "SSL certificate's name entry is missing\n");
      return -1;
   }
   const char* data = reinterpret_cast<const char*>(ASN1_STRING_get0_data(name));
   int length = ASN1_STRING_length(name);
   // The ASN.1 length may run past a zero byte at which C string functions stop. Such a name is an
   // error, because its visible part could match the host while the full name differs.
   if (static_cast<size_t>(length) != std::strlen(data)) {
      printfPQExpBuffer(&conn->errorMessage, "SSL certificate's name contains embedded null\n");
      return -1;
   }
   std::string text(data, size_t(length));
   // The first name examined is kept for the mismatch message in verifyPeerName.
   if (first.empty()) first = text;
   if (pqStrCaseCmp(text.c_str(), host.c_str()) == 0) return 1;
   // The asterisk must stand for at least one character and for one label only. For
   // "*.example.com" and "db.example.com" the tail starts at 14 - 12 = 2 and the first dot is at
   // 2, so they match. For "a.b.example.com" the tail starts at 3 but the first dot is at 1, so
   // they do not.
   if (text.size() >= 3 && text.compare(0, 2, "*.") == 0 && host.size() >= text.size()) {
      std::string tail = host.substr(host.size() - (text.size() - 1));
      size_t asteriskPosition = host.size() - (text.size() - 1);
      if (pqStrCaseCmp(tail.c_str(), text.c_str() + 1) == 0 && host.find('.') >= asteriskPosition) return 1;
   }
   return 0;
}

bool verifyPeerName(PGconnection* conn) {
   // Other modes skip the name check; whether the certificate chain is checked is decided
   // separately in makeSession.
   if (!conn->sslmode || *conn->sslmode != "verify-full") return true;
   const PGconnHost& entry = conn->hosts[size_t(conn->currentHost)];
   if (!nonEmpty(entry.host)) {
      printfPQExpBuffer(&conn->errorMessage, "host name must be specified for a verified SSL connection\n");
      return false;
   }
   const std::string& host = *entry.host;
   std::string first;
   int names = 0;
   // X509_get_ext_d2i returns a decoded copy that this function owns, so it is freed both on the
   // early return and after the loop.
   auto* alternatives = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(conn->peerCertificate, NID_subject_alt_name, nullptr, nullptr));
   bool anyDns = false;
   if (alternatives) {
      for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
         const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
         if (name->type != GEN_DNS) continue;
         anyDns = true;
         ++names;
         int matched = matchName(conn, name->d.dNSName, host, first);
         // Both a match and an error end the search. On an error matchName has already written the
         // message, so the summary below must not replace it.
         if (matched != 0) {
            GENERAL_NAMES_free(alternatives);
            return matched == 1;
         }
      }
      GENERAL_NAMES_free(alternatives);
   }
   // The common name counts only if the certificate lists no DNS names at all; alternative names
   // of other types do not prevent its use.
   if (!anyDns) {
      X509_NAME* subject = X509_get_subject_name(conn->peerCertificate);
      int index = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
      if (index >= 0) {
         ++names;
         int matched = matchName(conn, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)), host, first);
         if (matched != 0) return matched == 1;
      }
   }
   // Reached only if nothing matched. The count selects singular or plural: three names give the
   // first one "and 2 other names".
   if (names == 1) {
      printfPQExpBuffer(&conn->errorMessage, "server certificate for \"%s\" does not match host name \"%s\"\n",
         first.c_str(), host.c_str());
   } else if (names == 2) {
      printfPQExpBuffer(&conn->errorMessage,
         "server certificate for \"%s\" (and %d other name) does not match host name \"%s\"\n", first.c_str(), 1,
         host.c_str());
   } else if (names > 2) {
      printfPQExpBuffer(&conn->errorMessage,
         "server certificate for \"%s\" (and %d other names) does not match host name \"%s\"\n", first.c_str(),
         names - 1, host.c_str());
   } else {
      printfPQExpBuffer(&conn->errorMessage, "could not get server's host name from server certificate\n");
   }
   return false;
}

// Leaves OpenSSL's own verdict on each certificate unchanged, so a failed check ends the
// handshake.
int verifyCallback(int ok, X509_STORE_CTX*) { return ok; }

// Prepares context, trust files, client certificate, session and key in that order. The session
// takes over the context's certificate settings when it is created, so these must be loaded before
// SSL_new, whereas the private key is loaded into the session itself.
PollingStatus makeSession(PGconnection* conn) {
   std::string home;
   bool anyDefault = !nonEmpty(conn->sslrootcert) || !nonEmpty(conn->sslcrl) || !nonEmpty(conn->sslcert) ||
      !nonEmpty(conn->sslkey);
   if (anyDefault) {
      char buffer[1024];
      if (homeDirectory(buffer, sizeof(buffer))) home = std::string(buffer) + "/.postgresql";
   }
   // An explicit option wins over the default name in the home directory. With neither available
   // the path is empty, which the code below treats as no file.
   auto fileFor = [&home](const Text& option, const char* name) {
      if (nonEmpty(option)) return *option;
      return home.empty() ? std::string() : home + "/" + name;
   };
   std::string rootFile = fileFor(conn->sslrootcert, "root.crt");
   std::string crlFile = fileFor(conn->sslcrl, "root.crl");
   std::string certFile = fileFor(conn->sslcert, "postgresql.crt");
   std::string keyFile = fileFor(conn->sslkey, "postgresql.key");

   SSL_CTX* context = SSL_CTX_new(TLS_method());
   if (!context) {
      printfPQExpBuffer(&conn->errorMessage, "could not create SSL context: %s\n", errorDescription().c_str());
      return openFailure(conn);
   }
   // SSL_new takes its own reference to the context, so this one can be dropped on every return,
   // including the successful one.
   struct ContextRelease {
      SSL_CTX* context;
      ~ContextRelease() { SSL_CTX_free(context); }
   } release{context};
   SSL_CTX_set_options(context, SSL_OP_NO_SSLv3);
   // Lets a write that had to wait be repeated from a different buffer address, provided the
   // content is the same.
   SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
   bool otherFailure;
   int error = 0;
   bool haveRoot = !rootFile.empty() && fileExists(rootFile, otherFailure, error);
   if (haveRoot) {
      if (SSL_CTX_load_verify_locations(context, rootFile.c_str(), nullptr) != 1) {
         printfPQExpBuffer(&conn->errorMessage, "could not read root certificate file \"%s\": %s\n", rootFile.c_str(),
            errorDescription().c_str());
         return openFailure(conn);
      }
      X509_STORE* store = SSL_CTX_get_cert_store(context);
      // The revocation list is optional: if it cannot be loaded the connection goes on without it.
      // If it loads, the flags extend the check from the server certificate to its whole chain.
      if (store && !crlFile.empty() && X509_STORE_load_file(store, crlFile.c_str()) == 1) {
         X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
      }
      // A failed attempt to load the list leaves entries in the error queue, which would otherwise
      // appear as the reason for a later failure.
      ERR_clear_error();
   } else if (conn->sslmode && (*conn->sslmode)[0] == 'v') {
      if (rootFile.empty()) {
         printfPQExpBuffer(&conn->errorMessage,
            "could not get home directory to locate root certificate file\nEither provide the file or change sslmode to disable server certificate verification.\n");
      } else {
         printfPQExpBuffer(&conn->errorMessage,
            "root certificate file \"%s\" does not exist\nEither provide the file or change sslmode to disable server certificate verification.\n",
            rootFile.c_str());
      }
      return openFailure(conn);
   }
   bool haveCertificate = false;
   if (!certFile.empty()) {
      if (fileExists(certFile, otherFailure, error)) {
         if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1) {
            printfPQExpBuffer(&conn->errorMessage, "could not read certificate file \"%s\": %s\n", certFile.c_str(),
               errorDescription().c_str());
            return openFailure(conn);
         }
         // A missing certificate file is no error, and the session then offers no client
         // certificate. The key is looked for only if a certificate was loaded.
         haveCertificate = true;
      } else if (otherFailure) {
         printfPQExpBuffer(&conn->errorMessage, "could not open certificate file \"%s\": %s\n", certFile.c_str(),
            std::strerror(error));
         return openFailure(conn);
      }
   }
   conn->ssl = SSL_new(context);
   BIO_METHOD* method = socketAdaptor();
   BIO* bio = method ? BIO_new(method) : nullptr;
   if (!conn->ssl || !bio || SSL_set_app_data(conn->ssl, conn) != 1) {
      // Puts an entry into the queue so that errorDescription has something to report if the BIO
      // could not be made.
      if (!bio) ERR_raise(ERR_LIB_SSL, ERR_R_BUF_LIB);
      // The session does not own the BIO until SSL_set_bio, so it has to be freed here by hand;
      // BIO_free accepts null.
      BIO_free(bio);
      printfPQExpBuffer(&conn->errorMessage, "could not establish SSL connection: %s\n", errorDescription().c_str());
      return openFailure(conn);
   }
   // bioRead and bioWrite fetch the connection from here, so it must be set before the first
   // handshake step.
   BIO_set_data(bio, conn);
   // BIO_NOCLOSE leaves the socket open when the BIO is freed; closing it is not the session's
   // task.
   BIO_set_fd(bio, PQsocket(conn), BIO_NOCLOSE);
   SSL_set_bio(conn->ssl, bio, bio);
   conn->sslInUse = true;
   if (haveCertificate) {
      // A colon separates an engine name from a key name, as in "token:client". A single colon in
      // second position, as in "C:\keys\client.key", is taken as a drive letter and so as a path.
      bool engineKey = keyFile.find(':') != std::string::npos && !(keyFile.size() > 1 && keyFile[1] == ':' &&
                                                                      keyFile.find(':', 2) == std::string::npos);
      if (engineKey) {
         // OpenSSL 3 has no engine interface here: a key in an engine cannot be used.
         std::string engine = keyFile.substr(0, keyFile.find(':'));
         printfPQExpBuffer(&conn->errorMessage, "could not load SSL engine \"%s\": %s\n", engine.c_str(),
            "engines are not supported by this client");
         return openFailure(conn);
      }
      if (!keyFile.empty()) {
         if (!fileExists(keyFile, otherFailure, error)) {
            printfPQExpBuffer(&conn->errorMessage, "certificate present, but not private key file \"%s\"\n",
               keyFile.c_str());
            return openFailure(conn);
         }
         // Ownership and permissions are checked before the key is read, so a key open to others
         // is refused even if it would load.
         if (!secretFileIsPrivate(keyFile.c_str(), "private key file")) {
            printfPQExpBuffer(&conn->errorMessage,
               "private key file \"%s\" has group or world access or another owner; permissions should be u=rw (0600) or less\n",
               keyFile.c_str());
            return openFailure(conn);
         }
         if (SSL_use_PrivateKey_file(conn->ssl, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            printfPQExpBuffer(&conn->errorMessage, "could not load private key file \"%s\": %s\n", keyFile.c_str(),
               errorDescription().c_str());
            return openFailure(conn);
         }
      }
      // Also catches an empty key path: no key was loaded then, and the check fails.
      if (SSL_check_private_key(conn->ssl) != 1) {
         printfPQExpBuffer(&conn->errorMessage, "certificate does not match private key file \"%s\": %s\n",
            keyFile.c_str(), errorDescription().c_str());
         return openFailure(conn);
      }
   }
   // With a root certificate present the chain is verified in every mode, not only in those that
   // demand it.
   if (haveRoot) SSL_set_verify(conn->ssl, SSL_VERIFY_PEER, verifyCallback);
   // Compression is off unless the option is set and does not begin with '0'.
   if (!conn->sslcompression || (*conn->sslcompression)[0] == '0') SSL_set_options(conn->ssl, SSL_OP_NO_COMPRESSION);
   return PollingOk;
}

}

int pgtlsInit(PGconnection*) {
   static std::once_flag once;
   // Connections may be opened from several threads, and call_once makes the others wait until the
   // first has finished the setup.
   std::call_once(once, [] {
      OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
         nullptr);
   });
   return 0;
}

// PollingReading and PollingWriting ask the caller to wait for the socket and call again;
// conn->ssl is kept, so the handshake resumes where it stopped.
PollingStatus pgtlsOpen(PGconnection* conn) {
   if (!conn->ssl && makeSession(conn) != PollingOk) return PollingFailed;
   // SSL_get_error also looks at the thread's error queue, so an old entry could make a mere wait
   // look like a failure.
   ERR_clear_error();
   int result = SSL_connect(conn->ssl);
   if (result > 0) {
      // This call returns a reference of its own, which pgtlsClose releases.
      conn->peerCertificate = SSL_get1_peer_certificate(conn->ssl);
      if (!conn->peerCertificate) {
         printfPQExpBuffer(&conn->errorMessage, "certificate could not be obtained: %s\n", errorDescription().c_str());
         return openFailure(conn);
      }
      if (!verifyPeerName(conn)) return openFailure(conn);
      return PollingOk;
   }
   int error = SSL_get_error(conn->ssl, result);
   switch (error) {
      case SSL_ERROR_WANT_READ: return PollingReading;
      case SSL_ERROR_WANT_WRITE: return PollingWriting;
      case SSL_ERROR_SYSCALL:
         if (result == -1) {
            char text[256];
            printfPQExpBuffer(&conn->errorMessage, "SSL SYSCALL error: %s\n", pqSocketErrorText(errno, text, sizeof(text)));
         } else {
            printfPQExpBuffer(&conn->errorMessage, "SSL SYSCALL error: EOF detected\n");
         }
         break;
      case SSL_ERROR_SSL: printfPQExpBuffer(&conn->errorMessage, "SSL error: %s\n", errorDescription().c_str()); break;
      default: printfPQExpBuffer(&conn->errorMessage, "unrecognized SSL error code: %d\n", error); break;
   }
   return openFailure(conn);
}

namespace {

// Returns a positive byte count or -1 with errno set, never 0. End of stream is thus an error with
// ECONNRESET, while EAGAIN means nothing could be moved yet.
ssize_t transfer(PGconnection* conn, void* buffer, size_t length, bool reading) {
   const char* where = reading ? "pgtls_read" : "pgtls_write";
   while (true) {
      // Cleared so that a non-zero errno after the call stems from this call and not from earlier
      // work.
      errno = 0;
      ERR_clear_error();
      int n = reading ? SSL_read(conn->ssl, buffer, static_cast<int>(length))
                      : SSL_write(conn->ssl, buffer, static_cast<int>(length));
      if (n > 0) {
         errno = 0;
         return n;
      }
      // Saved at once, because the calls that follow may change errno before the SYSCALL case
      // needs it.
      int savedErrno = errno;
      int error = SSL_get_error(conn->ssl, n);
      switch (error) {
         case SSL_ERROR_NONE:
            printfPQExpBuffer(&conn->errorMessage, "%s failed but did not provide error information\n",
               reading ? "SSL_read" : "SSL_write");
            errno = ECONNRESET;
            return -1;
         case SSL_ERROR_WANT_READ: errno = EAGAIN; return -1;
         case SSL_ERROR_WANT_WRITE:
            // A read that needs to write first is repeated at once, since the caller would wait
            // for the socket to become readable, which might not happen until the write is done.
            if (reading) continue;
            errno = EAGAIN;
            return -1;
         case SSL_ERROR_SYSCALL:
            if (n < 0 && savedErrno != 0) {
               if (savedErrno == ECONNRESET || savedErrno == EPIPE) {
                  printfPQExpBuffer(&conn->errorMessage,
                     "<sqlstate>08003</sqlstate><primary>The Norda server closed the connection unexpectedly.</primary>"
                     "<detail>%s</detail><hint>The server process may have been shut down or terminated before or while processing the request.</hint>",
                     where);
               } else {
                  char text[256];
                  printfPQExpBuffer(&conn->errorMessage, "SSL SYSCALL error: %s\n",
                     pqSocketErrorText(savedErrno, text, sizeof(text)));
               }
               // Set after the message is formatted, as formatting may change errno. EPIPE is
               // turned into ECONNRESET, so callers see one code for a lost connection.
               errno = savedErrno == EPIPE ? ECONNRESET : savedErrno;
               return -1;
            }
            printfPQExpBuffer(&conn->errorMessage, "SSL SYSCALL error: EOF detected\n");
            break;
         case SSL_ERROR_SSL: printfPQExpBuffer(&conn->errorMessage, "SSL error: %s\n", errorDescription().c_str()); break;
         case SSL_ERROR_ZERO_RETURN:
            printfPQExpBuffer(&conn->errorMessage, "The SSL connection has been closed unexpectedly.");
            break;
         default: printfPQExpBuffer(&conn->errorMessage, "unrecognized SSL error code: %d", error); break;
      }
      errno = ECONNRESET;
      return -1;
   }
}

}

// A "nothing now" answer is reported as EAGAIN, which the callers treat as no data.
ssize_t pgtls_read(PGconnection* conn, void* buffer, size_t length) { return transfer(conn, buffer, length, true); }

ssize_t pgtls_write(PGconnection* conn, const void* data, size_t length) {
   // The cast only serves the shared signature; when writing, the buffer is passed to SSL_write,
   // which does not modify it.
   return transfer(conn, const_cast<void*>(data), length, false);
}

// Bytes already decrypted wait inside the session, where polling the socket cannot show them, so a
// caller should ask here before it waits.
bool pgtlsPending(PGconnection* conn) { return conn->ssl && SSL_pending(conn->ssl) > 0; }

// Can be called repeatedly and at any stage, since each part is released only if present and then
// set to null. An empty conn->ssl also makes the next pgtlsOpen create a new session.
void pgtlsClose(PGconnection* conn) {
   if (conn->ssl) {
      // The close notification may fail on a dead transport; that must not replace the reason.
      if (SSL_is_init_finished(conn->ssl) && conn->socket) {
         std::string saved(conn->errorMessage.data);
         SSL_shutdown(conn->ssl);
         printfPQExpBuffer(&conn->errorMessage, "%s", saved.c_str());
      }
      // Frees the BIO as well, which SSL_set_bio handed to the session.
      SSL_free(conn->ssl);
      conn->ssl = nullptr;
      conn->sslInUse = false;
   }
   if (conn->peerCertificate) {
      X509_free(conn->peerCertificate);
      conn->peerCertificate = nullptr;
   }
}

}
