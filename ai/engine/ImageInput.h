#pragma once

#include <cstdint>
#include <optional>
#include <vector>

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
    // The image resized to `side` × `side` when it is not, as the family's
    // processor hands it to the vision tower: channels first (red, green,
    // blue), each value v/255 scaled from [0, 1] to [−1, 1].
    static std::vector<float> pixels(const QImage& image, int64_t side);
};
