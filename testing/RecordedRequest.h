#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// One part of a multipart body: its "Content-Disposition" whole and read
// ("name", "filename"), its type and its bytes.
struct MultipartPart
{
    QByteArray disposition;
    QString name;
    QString filename;
    QByteArray contentType;
    QByteArray data;
};

// One request as the local service received it.
struct RecordedRequest
{
    QString method;
    QString path;                           // decoded path, without the query
    QByteArray rawPath;                     // the path exactly as sent
    QByteArray rawQuery;                    // the query exactly as sent, without "?"
    QList<QPair<QString, QString>> query;   // decoded pairs, in order
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased, in order
    QByteArray body;
    QString remoteAddress;
    QString host;                           // the address the request arrived on

    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    QString queryValue(const QString& name) const;
    QStringList queryValues(const QString& name) const;
    // Pairs of a form-encoded body, decoded, in order.
    QList<QPair<QString, QString>> formFields() const;
    QString formValue(const QString& name) const;
    // The parts of a "multipart/form-data" body, in order; none for other bodies.
    QList<MultipartPart> multipartParts() const;
    // Every value of a repeated field ("category[]"), in order.
    QStringList formValues(const QString& name) const;
};
