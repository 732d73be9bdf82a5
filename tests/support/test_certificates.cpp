#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace varnel::testing {
namespace {

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* pointer) const { Free(pointer); }
};
using KeyPointer = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertificatePointer = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPointer = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making test certificates: ") + what);
}

KeyPointer new_key() {
  KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "generating a key");
  return key;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "making an extension");
  bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  check(added, "adding an extension");
}

// `issuer` null makes a self-signed certificate.
CertificatePointer new_certificate(long serial, const char* common_name, EVP_PKEY* key, X509* issuer,
                                   EVP_PKEY* issuer_key) {
  CertificatePointer certificate(X509_new());
  check(certificate != nullptr, "allocating a certificate");
  X509* raw = certificate.get();
  check(X509_set_version(raw, 2) == 1, "setting the version");
  check(ASN1_INTEGER_set(X509_get_serialNumber(raw), serial) == 1, "setting the serial");
  check(X509_gmtime_adj(X509_getm_notBefore(raw), -3600) != nullptr, "setting the start");
  check(X509_gmtime_adj(X509_getm_notAfter(raw), 7L * 24 * 3600) != nullptr, "setting the end");
  X509_NAME* name = X509_get_subject_name(raw);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1,
        "naming the subject");
  X509* signer = issuer != nullptr ? issuer : raw;
  check(X509_set_issuer_name(raw, X509_get_subject_name(signer)) == 1, "naming the issuer");
  check(X509_set_pubkey(raw, key) == 1, "setting the public key");
  add_extension(raw, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(raw, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(raw, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(raw, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(raw, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(raw, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(raw, signer, NID_ext_key_usage, "serverAuth");
    add_extension(raw, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,DNS:content.varnel.test");
  }
  check(X509_sign(raw, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return certificate;
}

BioPointer open_for_writing(const std::filesystem::path& file) {
  BioPointer bio(BIO_new_file(file.c_str(), "w"));
  check(bio != nullptr, "creating a file");
  return bio;
}

void write_certificate(const std::filesystem::path& file, X509* certificate) {
  BioPointer bio = open_for_writing(file);
  check(PEM_write_bio_X509(bio.get(), certificate) == 1, "writing a certificate");
}

void write_key(const std::filesystem::path& file, EVP_PKEY* key) {
  BioPointer bio = open_for_writing(file);
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "writing a key");
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
  KeyPointer ca_key = new_key();
  CertificatePointer ca = new_certificate(1, "Varnel Test CA", ca_key.get(), nullptr, nullptr);
  KeyPointer server_key = new_key();
  CertificatePointer server = new_certificate(2, "127.0.0.1", server_key.get(), ca.get(), ca_key.get());

  TestCertificates files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
  write_certificate(files.ca_file, ca.get());
  write_certificate(files.cert_file, server.get());
  write_key(files.key_file, server_key.get());
  return files;
}

}  // namespace varnel::testing
