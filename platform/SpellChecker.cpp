/*
 * Judges words with Hunspell and splits text into the words to judge. shared picks a dictionary
 * once from the system's folders; open reads its files at the first word that gets that far, under
 * the mutex that also covers the Hunspell call in isMisspelled. check runs a list through
 * isMisspelled in the background and returns the answers by way of the main thread, while words
 * and isWordUnit need no dictionary.
 */
#include "platform/SpellChecker.h"

#include <algorithm>

#include <hunspell.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QStringEncoder>

#include "platform/Dispatch.h"

namespace {

bool isApostrophe(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

bool isWordChar(QChar c)
{
    return c.isLetter() || c.isMark();
}

} // namespace

SpellChecker::SpellChecker(const QString& affix, const QString& dictionary)
    : m_affix(affix), m_dictionary(dictionary),
      m_isAvailable(!affix.isEmpty() && QFileInfo::exists(affix) && QFileInfo::exists(dictionary))
{
}

bool SpellChecker::open() const
{
    if (!m_opened) {
        // Set before the attempt, so a dictionary that gave no handle is not tried again for every
        // word.
        m_opened = true;
        if (m_isAvailable) {
            Hunhandle* handle = Hunspell_create(QFile::encodeName(m_affix).constData(),
                                                QFile::encodeName(m_dictionary).constData());
            m_handle = handle;
            if (handle)
                m_encoding = QByteArray(Hunspell_get_dic_encoding(handle));
        }
    }
    return m_handle != nullptr;
}

SpellChecker::~SpellChecker()
{
    if (m_handle)
        Hunspell_destroy(static_cast<Hunhandle*>(m_handle));
}

QStringList SpellChecker::systemDictionaryFolders()
{
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
            QStringLiteral("/usr/share/myspell/dicts")};
}

QString SpellChecker::dictionaryFor(const QLocale& locale, const QStringList& folders)
{
    const QString name = locale.name(); // "de_CH"
    // For "de_CH" the names are de_CH, de and en_US. Each is looked up in all folders before the
    // next one, so de_CH in the last folder wins over de in the first. The "C" locale is skipped
    // below and ends at en_US.
    QStringList candidates{name, name.section(QLatin1Char('_'), 0, 0), QStringLiteral("en_US")};
    for (const QString& candidate : std::as_const(candidates)) {
        if (candidate.isEmpty() || candidate == QLatin1String("C"))
            continue;
        for (const QString& folder : folders) {
            const QString dic = QDir(folder).filePath(candidate + QStringLiteral(".dic"));
            const QString aff = QDir(folder).filePath(candidate + QStringLiteral(".aff"));
            if (QFileInfo::exists(dic) && QFileInfo::exists(aff))
                return dic;
        }
    }
    return {};
}

std::shared_ptr<SpellChecker> SpellChecker::shared()
{
    static const std::shared_ptr<SpellChecker> checker = [] {
        const QString dictionary = dictionaryFor(QLocale::system(), systemDictionaryFolders());
        if (dictionary.isEmpty())
            return std::make_shared<SpellChecker>(QString(), QString());
        QString affix = dictionary;
        // Swaps the last four characters, ".dic" for ".aff"; dictionaryFor returned this path only
        // because both files exist side by side.
        affix.replace(affix.size() - 4, 4, QStringLiteral(".aff"));
        return std::make_shared<SpellChecker>(affix, dictionary);
    }();
    return checker;
}

bool SpellChecker::isMisspelled(const QString& word) const
{
    if (!m_isAvailable || word.isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    if (!open())
        return false;
    QStringEncoder encoder(m_encoding.constData());
    // When Qt has no converter for the dictionary's encoding, the encoder is invalid and the word
    // goes over as UTF-8.
    const QByteArray encoded = encoder.isValid() ? QByteArray(encoder(word)) : word.toUtf8();
    if (encoder.isValid() && encoder.hasError())
        return false; // a word the dictionary's alphabet cannot hold is not judged
    return Hunspell_spell(static_cast<Hunhandle*>(m_handle), encoded.constData()) == 0;
}

void SpellChecker::check(const QStringList& words, QObject* context, std::function<void(QHash<QString, bool>)> done)
{
    QPointer<QObject> guard(context);
    // The program's checker goes at exit, perhaps with a check still running on it.
    std::shared_ptr<const SpellChecker> keep = weak_from_this().lock();
    Dispatch::background([this, keep, words, guard, done = std::move(done)] {
        QHash<QString, bool> answers;
        for (const QString& word : words)
            answers.insert(word, isMisspelled(word));
        Dispatch::main(guard, [guard, answers, done] {
            if (guard)
                done(answers);
        });
    });
}

QList<SpellChecker::Word> SpellChecker::words(const QString& text)
{
    return words(text, 0, int(text.size()));
}

bool SpellChecker::isWordUnit(QChar unit)
{
    return isWordChar(unit) || isApostrophe(unit);
}

QList<SpellChecker::Word> SpellChecker::words(const QString& text, int from, int to)
{
    QList<Word> words;
    // A range reaching past the text is cut to it, and a word running across `to` is returned only
    // up to there.
    const int size = std::min(int(text.size()), to);
    int i = std::max(0, from);
    while (i < size) {
        if (!isWordChar(text.at(i))) {
            ++i;
            continue;
        }
        const int start = i;
        // An apostrophe stays in a word only with a letter or mark right after it: "don't stop'"
        // gives {0, 5} and {6, 4}, without the last apostrophe.
        while (i < size && (isWordChar(text.at(i)) ||
                            (isApostrophe(text.at(i)) && i + 1 < size && isWordChar(text.at(i + 1)))))
            ++i;
        words.append({start, i - start});
    }
    return words;
}
