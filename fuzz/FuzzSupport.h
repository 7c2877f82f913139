#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// What every fuzz target shares: a quiet Qt and the ways of reading the input.
namespace FuzzSupport {

// Once, from LLVMFuzzerInitialize: an application object for what needs one
// (image plugins), and no log output, which would only slow the runs down.
inline void initialize()
{
    static int argc = 1;
    static char name[] = "quillby-fuzz";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QCoreApplication application(argc, argv);
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Text from the input: UTF-16 code units as they come when the first byte is
// odd (so that text UTF-8 cannot carry, such as unpaired surrogates, is
// reached too), else the rest read as UTF-8.
inline QString text(const uint8_t* data, size_t size)
{
    if (size == 0)
        return QString();
    const QByteArray rest = bytes(data + 1, size - 1);
    if (data[0] & 1) {
        QString units(rest.size() / 2, Qt::Uninitialized);
        std::memcpy(units.data(), rest.constData(), size_t(units.size()) * 2);
        return units;
    }
    return QString::fromUtf8(rest);
}

// Stops the run with the message, as a crash that libFuzzer records.
[[noreturn]] inline void fail(const char* what)
{
    fprintf(stderr, "property failed: %s\n", what);
    abort();
}

} // namespace FuzzSupport
