#pragma once

#include <QString>

// What the running system says about itself.
namespace SystemInfo {

struct Version
{
    long major = 0;
    long minor = 0;
    long patch = 0;
};

// The distribution's name and version from os-release ("NAME", "VERSION_ID");
// "Linux" and 0.0.0 when it cannot be read.
QString distributionName();
Version distributionVersion();
// "major.minor", with ".patch" only when the patch number is above 0.
QString versionString(const Version& version);
// Reads "1", "12.5", "22.04" or "3.19.1" into numbers; missing parts are 0.
Version parseVersion(const QString& text);

// The machine field of uname ("x86_64", "aarch64"), or "unknown".
QString cpuArchitecture();
// The physical memory in bytes, 0 when unknown.
quint64 physicalMemoryBytes();

// Reads os-release from `path` instead (tests); empty restores the system's.
void overrideOsReleasePath(const QString& path);

} // namespace SystemInfo
