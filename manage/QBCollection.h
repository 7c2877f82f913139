#pragma once

#include <QMetaType>
#include <QString>

// A named set of the blog's uploads that the blog can show on a page. The
// collections window lists them; the uploads grid can show one of them.
struct QBCollection
{
    QString name;
    // The collection's address, its key in every request; empty for one not yet saved.
    QString url;
    qint64 uploadsCount = 0;
};

Q_DECLARE_METATYPE(QBCollection)
