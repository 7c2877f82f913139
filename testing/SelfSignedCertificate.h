#pragma once

#include <QByteArray>
#include <QString>

// A key and a certificate made afresh for a loopback host, so that the local
// service can answer over TLS; a test trusts the certificate explicitly. Never
// written to disk.
struct SelfSignedCertificate
{
    // PEM texts; both empty when OpenSSL could not make them.
    QByteArray certificatePem;
    QByteArray privateKeyPem;

    // An EC P-256 key and a certificate for `host` (an IP address or a name),
    // valid from an hour ago for a day.
    static SelfSignedCertificate make(const QString& host);
    bool isValid() const { return !certificatePem.isEmpty() && !privateKeyPem.isEmpty(); }
};
