/*
 * Builds a small OpenSSL PKI for TLS tests. Issue makes a P-256 key and an X.509 v3 certificate,
 * signed by a given issuer or by itself. MakeTestPki issues a test authority, a second authority,
 * four server certificates under one of them and one self-signed certificate. It then writes the
 * first authority's certificate, plus each server's certificate and key, as PEM files into dir.
 * Issued owns its key and certificate and frees both at scope end, so every issuer outlives what
 * it signs inside MakeTestPki.
 */
#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace {

// Seconds per day, used as offsets from now for X509_gmtime_adj.
constexpr long kDay = 24 * 60 * 60;

struct Issued {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // The OpenSSL free functions ignore null, so an Issued left half-filled by a throw is still
    // destroyed without harm.
    ~Issued() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // The context names the issuer and subject for extensions that refer to them. With no config
    // database, values must be literal.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        throw std::runtime_error("bad certificate extension");
    // -1 appends the extension. X509_add_ext stores its own copy, so the local one is freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

constexpr char kOurNames[] = "DNS:localhost,IP:127.0.0.1";
constexpr char kOtherName[] = "DNS:orchestrator.other-name.test";

// A certificate for commonName, valid from now+from to now+until (seconds); self-signed when
// issuer is null. A server certificate names altNames.
void Issue(Issued& out, const char* commonName, const Issued* issuer, long from, long until, bool authority,
           const char* altNames = kOurNames) {
    // The counter is shared by all calls, so each certificate in the process gets a distinct
    // serial, starting at 1.
    static long serial = 1;
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    if (!out.key || !out.cert)
        throw std::runtime_error("cannot make a key");
    // Version value 2 means X.509 v3, which extensions require.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
    // from and until are seconds relative to now. The expired certificate uses -10 days to -5
    // days.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), from);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), until);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // For a self-signed certificate, the issuer name is its own subject and it is signed with its
    // own key.
    X509* signer = issuer ? issuer->cert : out.cert;
    X509_set_issuer_name(out.cert, X509_get_subject_name(signer));
    // Authorities get CA:TRUE and certificate-signing usage; other certificates get only the
    // subject alternative names.
    if (authority) {
        AddExtension(out.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(out.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(out.cert, signer, NID_subject_alt_name, altNames);
    }
    if (!X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()))
        throw std::runtime_error("cannot sign a certificate");
}

void WritePem(const QString& path, X509* cert, EVP_PKEY* key) {
    FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
    if (!file)
        throw std::runtime_error("cannot write a certificate file");
    // A non-null cert writes the certificate; otherwise the key is written unencrypted.
    const bool ok = cert ? PEM_write_X509(file, cert)
                         : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    // The file is closed before the result is checked, so a failed write never leaves it open.
    std::fclose(file);
    if (!ok)
        throw std::runtime_error("cannot write a certificate file");
}

} // namespace

TestPki MakeTestPki(const QString& dir) {
    Issued authority, good, expired, strangerAuthority, stranger, wrongName, selfSigned;
    // Validity starts a day ago, so a slightly different clock cannot make the certificate not yet
    // valid.
    Issue(authority, "Quorvane Test Authority", nullptr, -kDay, 30 * kDay, true);
    Issue(good, "localhost", &authority, -kDay, 30 * kDay, false);
    Issue(expired, "localhost", &authority, -10 * kDay, -5 * kDay, false);
    Issue(strangerAuthority, "Unknown Authority", nullptr, -kDay, 30 * kDay, true);
    Issue(stranger, "localhost", &strangerAuthority, -kDay, 30 * kDay, false);
    Issue(wrongName, "orchestrator.other-name.test", &authority, -kDay, 30 * kDay, false, kOtherName);
    Issue(selfSigned, "localhost", nullptr, -kDay, 30 * kDay, false);

    TestPki pki;
    pki.caFile = dir + "/ca.pem";
    WritePem(pki.caFile, authority.cert, nullptr);
    const struct {
        const Issued& issued;
        QString* cert;
        QString* key;
        const char* name;
    } servers[] = {{good, &pki.goodCert, &pki.goodKey, "good"},
                   {expired, &pki.expiredCert, &pki.expiredKey, "expired"},
                   {stranger, &pki.strangerCert, &pki.strangerKey, "stranger"},
                   {wrongName, &pki.wrongNameCert, &pki.wrongNameKey, "wrong-name"},
                   {selfSigned, &pki.selfSignedCert, &pki.selfSignedKey, "self-signed"}};
    // Each entry yields files such as dir/good-cert.pem and dir/good-key.pem.
    for (const auto& server : servers) {
        *server.cert = dir + "/" + server.name + "-cert.pem";
        *server.key = dir + "/" + server.name + "-key.pem";
        WritePem(*server.cert, server.issued.cert, nullptr);
        WritePem(*server.key, nullptr, server.issued.key);
    }
    return pki;
}
