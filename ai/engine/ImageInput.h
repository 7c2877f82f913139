#pragma once

#include <optional>

#include <QImage>
#include <QString>

// The image of an image prompt: a regular file that reads as an image, turned
// as its orientation says and resized to the square the prompt engine hands
// the model.
class ImageInput
{
public:
    static constexpr int kSide = 512;

    // Nothing, with `error` set, when the path is no regular file or the file
    // does not read as an image.
    static std::optional<QImage> read(const QString& path, QString* error);
};
