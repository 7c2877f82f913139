#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QHash>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

// Checks the spelling of words with Hunspell and one of the dictionaries the
// system has installed. Without a dictionary it finds nothing misspelled.
class SpellChecker : public std::enable_shared_from_this<SpellChecker>
{
public:
    struct Word
    {
        int start = 0;
        int length = 0;
        bool operator==(const Word&) const = default;
    };

    // A checker with the dictionary files `affix` and `dictionary`, read when
    // the first word is checked (reading takes a while: not at start).
    SpellChecker(const QString& affix, const QString& dictionary);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // The program's checker, for the user's language (made once).
    static std::shared_ptr<SpellChecker> shared();
    // The dictionary ("<folder>/<name>.dic") for `locale`: its full name
    // ("de_CH"), its language alone ("de"), then English ("en_US"); empty when
    // none of them is installed in `folders`.
    static QString dictionaryFor(const QLocale& locale, const QStringList& folders);
    static QStringList systemDictionaryFolders();

    // Whether there is a dictionary to check with.
    bool isAvailable() const { return m_isAvailable; }
    // Whether the dictionary does not know `word`; false without a dictionary.
    // Safe from any thread.
    bool isMisspelled(const QString& word) const;
    // Checks `words` on a background thread and hands the answers (word →
    // misspelled) to `done` on the main thread, unless `context` is gone. A
    // checker owned by a shared pointer (as the program's own one is) is kept
    // until the work is done; any other must outlive the work.
    void check(const QStringList& words, QObject* context, std::function<void(QHash<QString, bool>)> done);

    // The words of `text`: runs of letters, with apostrophes inside them.
    static QList<Word> words(const QString& text);
    // The words that start and end within [from, to) of `text`, at their
    // places in it; a range whose ends no word holds gives all words there.
    static QList<Word> words(const QString& text, int from, int to);
    // Whether a word can hold `unit` (a letter, a mark or an apostrophe).
    static bool isWordUnit(QChar unit);

private:
    // Opens the dictionary once; called with m_mutex held.
    bool open() const;

    QString m_affix;
    QString m_dictionary;
    bool m_isAvailable = false;
    mutable bool m_opened = false;
    mutable void* m_handle = nullptr;
    mutable QByteArray m_encoding;
    mutable std::mutex m_mutex;
};
