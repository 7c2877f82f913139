#pragma once

#include <memory>
#include <vector>

#include <QString>
#include <QVariantMap>

struct TemplateStatement;

// A chat template of a model's tokenizer configuration, rendered as the
// reference template engine renders it with trim_blocks and lstrip_blocks on.
// Values follow its rules: JSON null is none, an absent name is undefined (it
// prints as nothing), numbers, texts, lists and maps behave as they do there.
// A template that uses something this renderer does not know fails to parse,
// and a render that goes wrong (raise_exception, a type error, printing a
// list, running over its budget, running out of memory) fails as a whole: a
// prompt is never built half right.
class ChatTemplate
{
public:
    explicit ChatTemplate(const QString& source);
    ~ChatTemplate();
    ChatTemplate(const ChatTemplate&) = delete;
    ChatTemplate& operator=(const ChatTemplate&) = delete;

    bool isValid() const { return m_error.isNull(); }
    // Why the template could not be parsed.
    QString errorString() const { return m_error; }

    struct Result
    {
        QString text;
        QString error; // null on success
        bool ok() const { return error.isNull(); }
    };
    // Safe to call from several threads at once. A render that would take more
    // than kMaximumSteps steps, or make more text and items than kBaseData plus
    // kDataPerContextCharacter for each character and item of the context, fails.
    Result render(const QVariantMap& context) const;

    static constexpr qint64 kMaximumSteps = 1'000'000;
    static constexpr qint64 kBaseData = 1 << 20;
    static constexpr qint64 kDataPerContextCharacter = 16;
    // The characters and items of a value, as the budget counts them.
    static qint64 dataSize(const QVariant& value, int depth = 0);

private:
    std::unique_ptr<std::vector<TemplateStatement>> m_statements;
    QString m_error;
};
