#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include <QByteArray>
#include <QtEndian>

#include "testing/ScriptedAnswer.h"

// Pictures and answers that a hostile server sends to exhaust memory: a small
// file that decodes into far more than it weighs, and an answer that never ends.
namespace HostileImages {

inline quint32 crc32(const QByteArray& bytes)
{
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray length(4, '\0');
    qToBigEndian(quint32(data.size()), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(type + data), crc.data());
    return length + type + data + crc;
}

// A PNG of width x height black 8-bit grey pixels, whose rows compress to
// almost nothing. `rows` less than `height` cuts the pixel data short (0: no pixels).
inline QByteArray greyPNG(int width, int height, int rows = -1)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8;                                   // bits a sample; colour type 0 (grey), no interlacing
    const qsizetype rowBytes = qsizetype(width) + 1; // the filter byte, then the pixels
    const QByteArray raw(rows == 0 ? 0 : rowBytes * (rows < 0 ? height : rows), '\0');
    const QByteArray zlib = qCompress(raw, 9).mid(4); // qCompress puts the length first
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
           pngChunk("IEND", QByteArray());
}

// About 25 KB that decode into 25 MB of grey, 100 MB once drawn in colour:
// within the desktop's own bound for decoding, far beyond what a thumbnail,
// a poster or a cover may take.
inline const QByteArray& decodingBomb()
{
    static const QByteArray bomb = greyPNG(5000, 5000);
    return bomb;
}

// About 64 KB that decode into 256 MB to draw: beyond any picture's bound.
inline const QByteArray& hugePicture()
{
    static const QByteArray huge = greyPNG(8000, 8000);
    return huge;
}

// How far the server got with a streamed answer.
struct StreamProgress
{
    std::atomic<qint64> served{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> complete{false};
};

// An answer of `total` bytes (a PNG's start, then zeros) made as the client
// reads it, without a length unless `announceLength`: `progress` tells a
// download cut short from one read whole.
inline ScriptedAnswer endlessImage(qint64 total, const std::shared_ptr<StreamProgress>& progress,
                                   bool announceLength = false)
{
    ScriptedAnswer answer;
    answer.contentType = "image/png";
    answer.streamLength = announceLength ? total : -1;
    const QByteArray start = greyPNG(4000, 4000, 1);
    answer.stream = [total, progress, start](qint64 offset, qint64 maximum) {
        const qint64 size = std::min(maximum, total - offset);
        if (size <= 0)
            return QByteArray();
        QByteArray bytes(size, '\0');
        if (offset < start.size()) {
            const qsizetype head = std::min<qsizetype>(start.size() - offset, size);
            bytes.replace(0, head, start.mid(offset, head));
        }
        progress->served.store(offset + size);
        return bytes;
    };
    answer.streamEnded = [progress](bool complete) {
        progress->complete.store(complete);
        progress->ended.store(true);
    };
    return answer;
}

// An answer far larger than any picture the program takes.
constexpr qint64 kEndlessBytes = 96LL * 1024 * 1024;

} // namespace HostileImages
