/*
 * Finds a header by scanning in received order; the first duplicate wins.
 */
#include "platform/HttpResponse.h"

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& pair : headers) {
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}
