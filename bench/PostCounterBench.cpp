// The counter under the editor's text is recounted at every keystroke: counting
// a long post (200 KB of paragraphs, links, emphasis and a quote) must stay
// well within a frame.

#include <benchmark/benchmark.h>

#include "editor/KRPostText.h"

static QString longPost()
{
    QString post;
    int paragraph = 0;
    while (post.size() < 200 * 1024) {
        post += QStringLiteral("Paragraph %1 with **bold** words, a [link](https://example.com/%1) & more text "
                               "that goes on for a while, as long posts do.\n\n")
                    .arg(++paragraph);
        if (paragraph % 50 == 0)
            post += QStringLiteral("> A quoted line.\n\n");
    }
    return post;
}

static void BM_VisibleCountOf200KBPost(benchmark::State& state)
{
    const QString post = longPost();
    for (auto _ : state)
        benchmark::DoNotOptimize(KRPostText::countForText(post));
    state.SetBytesProcessed(int64_t(state.iterations()) * post.size() * 2);
}
BENCHMARK(BM_VisibleCountOf200KBPost)->Unit(benchmark::kMillisecond);
