#pragma once

#include <QIcon>
#include <QImage>
#include <QSizeF>

// Scaling and shaping of images. Sizes are in pixels.

// Fits the image into a square of `side`, keeping its aspect ratio and never enlarging it.
QImage kr_scaleToSmallestDimension(const QImage& image, qreal side);
QImage kr_scaleToWidth(const QImage& image, qreal width);
QImage kr_scaleToHeight(const QImage& image, qreal height);
// A new 32-bit RGBA image of `size` (cut toward zero) holding the whole image;
// a null image when the source cannot be drawn.
QImage kr_scaleToSize(const QImage& image, const QSizeF& size);
// The image clipped to a rounded rectangle whose corner radii are half its width
// (each limited to half the side it rounds): a circle for a square image.
QImage kr_roundImage(const QImage& image);
// The program's template icon for a symbol name (shell/helpers/SymbolIcons.h), or a null
// icon for a name it has no icon for.
QIcon kr_imageWithSystemSymbolName(const QString& name, const QString& accessibilityDescription);

// The longest side of a photo prepared for upload.
constexpr qreal kPremiumUploadSide = 3000;
constexpr qreal kStandardUploadSide = 1800;
