#pragma once

#include <memory>

#include <QMetaType>
#include <QString>

// One attachment of a post. Here only the form that is already published on
// the blog: its address and alt text.
class KRPhoto
{
public:
    QString publishedURL;
    QString altText;
    // Its file belongs to the media library: removing it from a post must not delete it.
    bool isUndeletable = false;
};

using KRPhotoRef = std::shared_ptr<KRPhoto>;
Q_DECLARE_METATYPE(KRPhotoRef)
