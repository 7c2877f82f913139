#pragma once

#include <functional>
#include <memory>

#include <QString>

// A file of the blog's media library, as the delegate needs it to start a new
// post with it. The blog-content side makes it.
class KRUploadRecord
{
public:
    using Factory = std::function<std::unique_ptr<KRUploadRecord>(
        const QString& url, const QString& posterURL, int width, int height)>;

    virtual ~KRUploadRecord() = default;

    virtual bool isPhoto() const = 0;
    // Calls `completion` on the main thread once the width and height are known.
    virtual void ensureDimensions(std::function<void()> completion) = 0;
    // The HTML that shows the file in a post.
    virtual QString htmlTag() const = 0;
};
