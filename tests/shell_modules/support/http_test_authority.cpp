/*
 * Builds a short-lived certificate chain with OpenSSL and writes it as PEM: a self-signed P-256
 * authority and a loopback server certificate signed with that authority's key. One builder makes
 * both kinds, and a null issuer selects the authority. Owning pointers release keys, certificates
 * and files when check() throws halfway. The authority's private key stays in memory and is gone
 * once make_test_certificates returns.
 */
#include "support/http_test_authority.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace qb::test {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

// The context hands the subject and issuer to the value parser. "hash" is computed from the
// subject's public key, so the key must be set before this is called. X509_add_ext stores a copy,
// which is why the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

Certificate make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  Certificate certificate(X509_new());
  check(certificate != nullptr, "X509_new");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  // Starting an hour ago tolerates small clock differences; the end lies 24 hours from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // Without an issuer the certificate names itself, so its subject has to be filled in before this
  // point.
  X509* signer = issuer ? issuer : certificate.get();
  X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
  if (issuer) {
    add_extension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // A client that connects by IP address matches the IP entries, not the DNS name.
    add_extension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
    add_extension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
  } else {
    add_extension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  add_extension(certificate.get(), signer, NID_subject_key_identifier, "hash");
  // The signature covers everything set above, so signing comes last. X509_sign returns the
  // signature's size, or 0 on failure.
  check(X509_sign(certificate.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "X509_sign");
  return certificate;
}

void write_certificate(const std::filesystem::path& path, X509* certificate) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
  check(file && PEM_write_X509(file.get(), certificate) == 1, "PEM_write_X509");
}

void write_key(const std::filesystem::path& path, EVP_PKEY* key) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
  // With no cipher given the key is written unencrypted, so it loads without a passphrase.
  check(file && PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "PEM_write_PrivateKey");
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  check(ca_key && server_key, "EVP_EC_gen");
  Certificate ca = make_certificate(ca_key.get(), "Quorbital test authority", nullptr, nullptr, 1);
  Certificate server = make_certificate(server_key.get(), "localhost", ca.get(), ca_key.get(), 2);
  TestCertificates files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
  write_certificate(files.ca_certificate, ca.get());
  write_certificate(files.server_certificate, server.get());
  write_key(files.server_key, server_key.get());
  return files;
}

}  // namespace qb::test
