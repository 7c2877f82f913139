#pragma once

#include <QString>

// What a re-encoded movie's video track is made of.
struct VideoSettings
{
    // "h264"
    QString codec;
    int width = 0;
    int height = 0;
    // Bits per second.
    int averageBitRate = 0;
    // "high" and level 40 (4.0).
    QString profile;
    int level = 0;

    bool operator==(const VideoSettings&) const = default;
};

// What a re-encoded movie's audio track is made of.
struct AudioSettings
{
    // "aac"
    QString codec;
    int channels = 0;
    int sampleRate = 0;
    int bitRate = 0;

    bool operator==(const AudioSettings&) const = default;
};
