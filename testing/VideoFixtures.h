#pragma once

#include <QColor>
#include <QSize>
#include <QString>

// Small movies written with FFmpeg's libraries, for tests and benchmarks that
// need a real video file.
namespace VideoFixtures {

struct Movie
{
    // The stored size of the pictures (even numbers).
    QSize size = {64, 32};
    int frames = 10;
    int framesPerSecond = 25;
    // Clockwise quarter turns a player applies, kept in the file as a phone keeps it.
    int rotation = 0;
    // A quiet tone at 48 kHz stereo along the pictures, this many seconds long.
    bool withAudio = false;
    double audioSeconds = 1.0;
    // The left half of every picture, and the right half.
    QColor left = Qt::red;
    QColor right = Qt::blue;
};

// Writes an H.264 movie in an MP4 file; false with the reason when it cannot.
bool writeMovie(const QString& path, const Movie& movie, QString* error = nullptr);
// The same movie's bytes; empty when it cannot be written.
QByteArray movieBytes(const Movie& movie, QString* error = nullptr);

} // namespace VideoFixtures
