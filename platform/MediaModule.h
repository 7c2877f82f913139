#pragma once

#include <QString>

class MediaBackend;

// Loads the media module ("quillby-media.so", installed beside the program) once
// per process, on the first call from any thread. Loading maps FFmpeg's and Qt
// Multimedia's libraries, which takes tens of milliseconds: the first call
// should come from a background thread, or follow loadInBackground().
class MediaModule
{
public:
    // The module's backend; null with `error` saying why when it cannot be loaded.
    static MediaBackend* backend(QString* error = nullptr);
    // Starts loading on a background thread, so that a later backend() on the
    // interface thread finds it loaded.
    static void loadInBackground();
    // Where the module is looked for, in order.
    static QStringList searchPaths();
};
