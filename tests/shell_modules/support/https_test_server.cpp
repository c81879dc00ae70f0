/*
 * Answers HTTPS requests on a loopback port with fixed routes, from a thread of its own.
 * Construction makes an authority and a server certificate signed by it, writes the authority as
 * PEM for the client to trust, binds a port and starts the thread last. That thread takes one
 * connection at a time and answers one request on it. The route table is shared with the caller
 * under the mutex, and an atomic flag ends the loop.
 */
#include "support/https_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qb::testing {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension) throw std::runtime_error("certificate extension");
  // The certificate stores its own copy, which is why the extension is freed afterwards; position
  // -1 appends.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Without an issuer the certificate signs itself: the signer falls back to the new certificate and
// the signing key to its own. The subject must therefore be set before the issuer name is copied
// from the signer.
CertPtr make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool authority) {
  CertPtr cert(X509_new(), X509_free);
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), authority ? 1 : 2);
  // Valid from one hour ago until one day from now, in seconds.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Clients match the host against these names; url() uses the IP form.
    add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  // The signature covers the fields and extensions above, so signing comes last.
  X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

}  // namespace

// Members are built in declaration order: the keys must precede the certificates, and the
// authority the server certificate it signs.
struct HttpsTestServer::Tls {
  KeyPtr ca_key{EVP_EC_gen("P-256"), EVP_PKEY_free};
  KeyPtr server_key{EVP_EC_gen("P-256"), EVP_PKEY_free};
  CertPtr ca{make_certificate(ca_key.get(), "Quorbital test authority", nullptr, nullptr, true)};
  CertPtr server{make_certificate(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), false)};
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_server_method()), SSL_CTX_free};
};

HttpsTestServer::HttpsTestServer(const std::filesystem::path& folder) : tls_(std::make_unique<Tls>()) {
  SSL_CTX_use_certificate(tls_->context.get(), tls_->server.get());
  SSL_CTX_use_PrivateKey(tls_->context.get(), tls_->server_key.get());
  ca_file_ = folder / "test-ca.pem";
  FILE* out = std::fopen(ca_file_.c_str(), "w");
  if (!out) throw std::runtime_error("the CA file could not be written");
  PEM_write_X509(out, tls_->ca.get());
  std::fclose(out);

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one and getsockname() reads it back.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the test server could not listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  stopping_ = true;
  // Joining before the close keeps the thread from polling a closed descriptor.
  thread_.join();
  close(listener_);
}

void HttpsTestServer::route(const std::string& path, HttpsRoute answer) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(answer);
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsTestServer::serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // An idle wait ends after 50 ms so that the stop flag is looked at again.
    if (poll(&waiting, 1, 50) <= 0) continue;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    close(client);
  }
}

void HttpsTestServer::answer(int client) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_->context.get()), SSL_free);
  SSL_set_fd(ssl.get(), client);
  if (SSL_accept(ssl.get()) != 1) return;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    int count = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (count <= 0) return;
    request.append(buffer, static_cast<size_t>(count));
  }
  // For "GET /feed HTTP/1.1" the first space is at 3, so the path starts at 4, and the next space
  // at 9 gives a length of 5: "/feed". A query string stays part of the path, and the lookup is
  // exact.
  const auto path_start = request.find(' ') + 1;
  const std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
  HttpsRoute route{404, "not found", ""};
  {
    // The route is copied under the lock, so the network write happens without holding it.
    std::lock_guard lock(mutex_);
    if (auto found = routes_.find(path); found != routes_.end()) route = found->second;
  }
  std::string response = "HTTP/1.1 " + std::to_string(route.status) + " Answer\r\nContent-Length: " +
                         std::to_string(route.body.size()) + "\r\nConnection: close\r\n" + route.extra_headers +
                         "\r\n" + route.body;
  SSL_write(ssl.get(), response.data(), static_cast<int>(response.size()));
  SSL_shutdown(ssl.get());
}

}  // namespace qb::testing
