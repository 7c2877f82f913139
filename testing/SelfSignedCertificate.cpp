/*
 * Makes a key pair and a certificate signed with that same key, wholly in memory, and hands both
 * back as PEM text. make() fills in the fields, adds the extensions, signs and then serialises, in
 * that order. OpenSSL objects sit in owning pointers, so each early return frees what was made and
 * gives an invalid, empty result.
 */
#include "testing/SelfSignedCertificate.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QHostAddress>

namespace {

// The deleter is the type of a lambda without captures, so the matching OpenSSL free function is
// fixed at compile time.
template <typename T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

QByteArray drain(BIO* bio)
{
    // The pointer leads into the BIO's own memory, so the bytes are copied before the BIO is
    // freed.
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, qsizetype(size)) : QByteArray();
}

} // namespace

SelfSignedCertificate SelfSignedCertificate::make(const QString& host)
{
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate)
        return {};
    // X.509 versions count from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    const QByteArray hostBytes = host.toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(hostBytes.constData()),
                               -1, -1, 0);
    // An issuer equal to the subject makes it self-issued; the name is copied, so the common name
    // must be in it already.
    X509_set_issuer_name(certificate.get(), name);

    // Clients match the host against the alternative names, not the common name.
    const QByteArray alternative = (QHostAddress(host).isNull() ? "DNS:" : "IP:") + hostBytes;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : {std::pair<int, QByteArray>{NID_subject_alt_name, alternative},
                                     std::pair<int, QByteArray>{NID_basic_constraints, "critical,CA:TRUE"}}) {
        Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
            X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
        if (!extension || !X509_add_ext(certificate.get(), extension.get(), -1))
            return {};
    }
    // The signature covers the fields and extensions, so signing comes after them all.
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        return {};

    Owned<BIO, BIO_free_all> certificateText(BIO_new(BIO_s_mem()));
    Owned<BIO, BIO_free_all> keyText(BIO_new(BIO_s_mem()));
    if (!certificateText || !keyText || !PEM_write_bio_X509(certificateText.get(), certificate.get())
        || !PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
        return {};
    return SelfSignedCertificate{drain(certificateText.get()), drain(keyText.get())};
}
