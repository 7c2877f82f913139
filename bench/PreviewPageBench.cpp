// The live preview builds its page from the front editor twice a second: for a
// long post (20,000 characters of Markdown) in the built-in template the page
// must be ready in under 10 ms.

#include <benchmark/benchmark.h>

#include <QFile>

#include "editor/QBPreviewPage.h"

static void BM_PreviewPageOf20000Characters(benchmark::State& state)
{
    QString post;
    int paragraph = 0;
    while (post.size() < 20000) {
        post += QStringLiteral("Paragraph %1 with **bold** and _italic_ words, a [link](https://example.com/%1) "
                               "and @bob in it.\n\n")
                    .arg(++paragraph);
        if (paragraph % 10 == 0)
            post += QStringLiteral("> A quoted line.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n");
    }
    QFile file(QStringLiteral(":/Preview.html"));
    const QString templateHtml = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                                 : QStringLiteral("[TITLE][CONTENT][PHOTOS]");
    const QStringList photos{QStringLiteral("quillby-preview://preview/photo/a"),
                             QStringLiteral("quillby-preview://preview/photo/b")};
    for (auto _ : state)
        benchmark::DoNotOptimize(QBPreviewPage::build(templateHtml, QStringLiteral("A long post"), post, photos));
}
BENCHMARK(BM_PreviewPageOf20000Characters)->Unit(benchmark::kMillisecond);
