// The editor re-highlights the whole post at every keystroke: for a long post
// (20,000 characters of paragraphs, links, names, emphasis, tags and a quote)
// the spans must take under 2 ms and a typed character with its re-highlight
// under 16 ms (one frame).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QKeyEvent>

#include "editor/KRHighlightingTextStorage.h"
#include "editor/KRMarkdownSpans.h"

static QString post20000()
{
    QString post;
    int paragraph = 0;
    while (post.size() < 20000) {
        post += QStringLiteral("Paragraph %1 with **bold** and _italic_ words, a [link](https://example.com/%1), "
                               "@bob@host-one and <img src=\"a b.jpg\" alt=\"x\"> in it.\n\n")
                    .arg(++paragraph);
        if (paragraph % 10 == 0)
            post += QStringLiteral("> A quoted line.\n\n# A header\n\n");
    }
    post.truncate(20000);
    return post;
}

static void BM_HighlightSpansOf20000Characters(benchmark::State& state)
{
    const QString post = post20000();
    for (auto _ : state)
        benchmark::DoNotOptimize(KRMarkdownSpans::spans(post));
}
BENCHMARK(BM_HighlightSpansOf20000Characters)->Unit(benchmark::kMillisecond);

static void BM_TypeACharacterInto20000Characters(benchmark::State& state)
{
    QPlainTextEdit view;
    new KRHighlightingTextStorage(view.document(), nullptr);
    view.resize(600, 800);
    view.show();
    view.setPlainText(post20000());
    QCoreApplication::processEvents();
    // Typed in the middle, where the rest of the text depends on it.
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(10000);
    view.setTextCursor(cursor);
    int typed = 0;
    for (auto _ : state) {
        const bool star = ++typed % 2;
        QKeyEvent key(QEvent::KeyPress, star ? Qt::Key_Asterisk : Qt::Key_Backspace, Qt::NoModifier,
                      star ? QStringLiteral("*") : QString());
        QCoreApplication::sendEvent(&view, &key);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_TypeACharacterInto20000Characters)->Unit(benchmark::kMillisecond);
