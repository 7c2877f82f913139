#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Reads an RSD document: one record per <api> element, in document order,
// holding all of the element's attributes ("name", "blogID", "apiLink"...).
class KRXMLRSDParser
{
public:
    static constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;

    static KRXMLRSDParser parsedResponseFromData(const QByteArray& data);

    const QList<QMap<QString, QString>>& foundEndpoints() const { return m_foundEndpoints; }

private:
    QList<QMap<QString, QString>> m_foundEndpoints;
};
