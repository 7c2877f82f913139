#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class LocalModelRunner;

// The one way into the optional on-device language model: its six files and
// their folder, whether this machine's processor runs it, whether it is
// present, and prompts, preloads, unloads and deletion. Holds no state: every
// answer comes from the machine and the files at the moment of the call, so the
// downloader may ask from its own threads; everything else is used on the main
// thread.
class QBRobotsModel
{
public:
    QBRobotsModel() = delete;

    // The six files: the configuration, the three shards, the tokenizer's two files.
    static QStringList modelFilenames();
    // The three weight shards.
    static QStringList largeModelFilenames();
    // "<data folder>/Quillby/Models/Gemma 4", or "" without a data folder. Never created here.
    static QString localModelFolderPath();
    static bool isLocalModelSupported();
    // Supported, and the six files are regular files in the folder.
    static bool isLocalModelAvailable();
    // The sizes of the six files that are present; 0 when not supported or without a folder.
    static quint64 localModelStorageBytes();

    // The completions get the answer on the main thread, "" when there is none
    // (at once, before returning, when the model is not available).
    static void runPrompt(const QString& prompt, std::function<void(const QString& answer)> completion);
    static void runPrompt(const QString& prompt, const QString& imageFilePath,
                          std::function<void(const QString& answer)> completion);
    // true once the model is loaded; false at once when it is not available, or
    // with why it could not be loaded.
    static void preloadModelWithCompletion(std::function<void(bool loaded, const QString& failure)> completion);
    // Releases the loaded model (on a supported machine); the completion may be empty.
    static void unloadModelWithCompletion(std::function<void()> completion);
    static void unloadModel();
    // Removes the six files that are present; the folder, work files and anything
    // else stay. The files are gone for every check when it returns; the disk
    // space comes back shortly after, from a background thread.
    static void deleteLocalModelFiles();
    // Removes what deletions and cancelled downloads set aside in `folder` (on
    // the calling thread: not the interface's).
    static void removeFilesSetAside(const QString& folder);
    // The part of a set-aside file's name between its old name and a fresh UUID.
    static inline const QString kRemovalInfix = QStringLiteral(".removing-");

    // Whether `path` is a regular file (a folder of that name is not a model file).
    static bool isPresent(const QString& path);

    // The runner prompts go to (the process's prompt runner when null).
    static void setRunnerForTesting(LocalModelRunner* runner);
};
