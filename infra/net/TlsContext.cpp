// TLS client contexts of the HTTP clients and the ways their certificate stores are filled.
#include "infra/net/TlsContext.hpp"

#include <boost/asio/ssl/context.hpp>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

namespace norda::telemetry {

std::shared_ptr<boost::asio::ssl::context> makeTls12ClientContext() {
   auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
   // Equal lower and upper bounds pin the version; tls_client alone would negotiate others.
   SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
   SSL_CTX_set_max_proto_version(context->native_handle(), TLS1_2_VERSION);
   return context;
}

void addCertificatesFromPem(SSL_CTX* context, const std::string& pemText) {
   std::vector<char> bytes(pemText.begin(), pemText.end());
   // The BIO reads the vector's memory in place, so bytes must outlive it.
   BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
   // The store is borrowed from the context, which keeps ownership, so no path here frees it.
   X509_STORE* store = SSL_CTX_get_cert_store(context);
   if (!bio) return;
   if (!store) {
      BIO_free(bio);
      return;
   }
   // An entry may hold a certificate, a revocation list or a key, so either pointer tested below
   // can be null.
   STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
   BIO_free(bio);
   if (!entries) return;
   for (int i = 0; i < sk_X509_INFO_num(entries); ++i) {
      X509_INFO* entry = sk_X509_INFO_value(entries, i);
      // A duplicate is no error to the caller; the results are not checked.
      if (entry->x509) X509_STORE_add_cert(store, entry->x509);
      if (entry->crl) X509_STORE_add_crl(store, entry->crl);
   }
   // The store holds its own references to what was added, so freeing the entries leaves its
   // contents intact.
   sk_X509_INFO_pop_free(entries, X509_INFO_free);
}

void addSystemRootCertificates(SSL_CTX* context) {
   SSL_CTX_set_default_verify_paths(context);
}

}
