#include <random>

#include <gtest/gtest.h>

#include <QString>

#include "editor/KRMarkdownScanner.h"
#include "editor/KRMarkdownSpans.h"

namespace {

// Markup-heavy text: every unit the scans react to, often.
QString randomText(std::mt19937& random, int length)
{
    static const char16_t units[] = u"**__[]()@@.#<>/=\"  \n\nab-x";
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(units[random() % (std::size(units) - 1)]);
    return text;
}

// The look of each unit, 0 for plain.
std::vector<int> looks(const QList<KRMarkdownSpans::Span>& spans, int size)
{
    std::vector<int> looks(size_t(size), 0);
    for (const KRMarkdownSpans::Span& span : spans)
        std::fill(looks.begin() + span.start, looks.begin() + span.start + span.length,
                  1 + int(span.font) * 16 + int(span.color));
    return looks;
}

} // namespace

// Any text, any edit: the marks kept edit by edit are those of a fresh scan,
// and every unit whose look changed lies in the part the edit reports.
TEST(KRMarkdownScannerTest, EditsGiveWhatAFreshScanGivesAndSayWhereTheLookChanged)
{
    std::mt19937 random(20261218);
    for (int round = 0; round < 1500; ++round) {
        QString text = randomText(random, int(random() % 300));
        // Short strides rest often, so that edits resume and fall back in step.
        KRMarkdownScanner scanner(1 + int(random() % 20));
        scanner.reset(text);
        for (int edit = 0; edit < 20; ++edit) {
            const int position = int(random() % (text.size() + 1));
            const int removed = std::min(int(random() % 4 == 0 ? random() % 50 : random() % 3), int(text.size()) - position);
            const int added = int(random() % 4 == 0 ? random() % 50 : random() % 3);
            const std::vector<int> before = looks(scanner.spans(), int(text.size()));
            text.replace(position, removed, randomText(random, added));
            const KRMarkdownScanner::Range changed = scanner.update(text, position, removed, added);
            const QList<KRMarkdownSpans::Span> expected = KRMarkdownSpans::spans(text);
            ASSERT_EQ(scanner.spans(), expected) << "round " << round << ", edit " << edit;
            const std::vector<int> after = looks(expected, int(text.size()));
            for (int i = 0; i < text.size(); ++i) {
                const int old = i < position ? i : (i >= position + added ? i - added + removed : -1);
                if (old < 0 || before[size_t(old)] != after[size_t(i)]) {
                    ASSERT_TRUE(i >= changed.start && i < changed.end)
                        << "round " << round << ", edit " << edit << ", unit " << i;
                }
            }
            // Any part of the text, as the lines ask for it.
            const int from = int(random() % (text.size() + 1));
            const int length = int(random() % 40);
            QList<KRMarkdownSpans::Span> cut;
            for (KRMarkdownSpans::Span span : expected) {
                const int start = std::max(span.start, from);
                const int end = std::min(span.start + span.length, from + length);
                if (start < end)
                    cut.append({start, end - start, span.font, span.color});
            }
            ASSERT_EQ(scanner.spans(from, length), cut);
        }
    }
}

TEST(KRMarkdownScannerTest, TypingInALongTextScansOnlyAroundTheEdit)
{
    QString text;
    while (text.size() < 1'000'000)
        text += QStringLiteral("Words with **bold**, _italics_, [a link](https://example.com) and <b>tags</b>.\n\n");
    KRMarkdownScanner scanner;
    scanner.reset(text);
    EXPECT_EQ(scanner.lastScannedLength(), text.size());
    for (const int position : {int(text.size()), int(text.size()) / 2, 10}) {
        text.insert(position, QLatin1Char('x'));
        scanner.update(text, position, 0, 1);
        EXPECT_LE(scanner.lastScannedLength(), 2 * KRMarkdownScanner::kStride) << position;
    }
    // An edit that changes what follows scans as far as the change goes.
    text.insert(0, QStringLiteral("**"));
    const KRMarkdownScanner::Range changed = scanner.update(text, 0, 0, 2);
    EXPECT_EQ(scanner.lastScannedLength(), text.size());
    EXPECT_EQ(changed.end, text.size());
    EXPECT_EQ(scanner.spans(), KRMarkdownSpans::spans(text));
}
