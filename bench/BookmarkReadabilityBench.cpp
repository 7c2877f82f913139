// A bookmarked page's article is read on a background thread while the New
// Bookmark window waits: a 1 MB page must take under 30 ms.

#include <benchmark/benchmark.h>

#include "library/QBBookmarkReadability.h"

namespace {

QString pageOfSize(int bytes)
{
    QString page = QStringLiteral("<html><head><title>Long read</title><script>var x = 1;</script></head><body>"
                                  "<nav><a href=\"/\">Home</a></nav><div class=\"sidebar\"><ul>");
    for (int i = 0; i < 200; ++i)
        page += QStringLiteral("<li><a href=\"/p/%1\">Related post %1</a></li>").arg(i);
    page += QStringLiteral("</ul></div><article class=\"post-content\">");
    for (int i = 0; page.size() < bytes; ++i) {
        page += QStringLiteral("<section><h2>Part %1</h2><p>This is paragraph %1 of a long article, with commas, "
                               "clauses, and <a href=\"/note/%1\">a link</a> or two, written so that a reader "
                               "would want to keep going until the end of the page.</p><p>Another paragraph, "
                               "shorter, but still prose.</p></section>")
                    .arg(i);
    }
    page += QStringLiteral("</article><footer>Copyright</footer></body></html>");
    return page;
}

void BM_BookmarkReadability(benchmark::State& state)
{
    const QString page = pageOfSize(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QBBookmarkReadability::textContent(page));
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
}
BENCHMARK(BM_BookmarkReadability)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// A hostile page of the largest size a bookmark downloads: its text sits at
// the bottom of blocks nested as deep as the parser goes, or spread over cells
// of tables in tables, so that every level is a candidate holding all of it;
// or it is as many small paragraphs as fit, or tags nested past the parser's
// depth. Read off the main thread; it must still end within a second.
QString hostilePage(int kind, qsizetype bytes)
{
    const QString sentence =
        QStringLiteral("A sentence of prose, with commas, and more commas, to score high. ");
    QString page = QStringLiteral("<html><body>");
    if (kind == 0) {
        for (int depth = 0; depth < 120; ++depth)
            page += QStringLiteral("<ul><li>");
        while (page.size() < bytes)
            page += sentence;
    } else if (kind == 2) {
        // As many small elements as the page holds, each a paragraph voting for its own container.
        while (page.size() < bytes)
            page += QStringLiteral("<div><p>Short, but long enough to vote.</p></div>");
    } else if (kind == 3) {
        while (page.size() < bytes)
            page += QStringLiteral("<a>x</a><b>");
    } else {
        while (page.size() < bytes) {
            for (int depth = 0; depth < 60; ++depth)
                page += QStringLiteral("<table><tr><td>") + sentence;
            for (int depth = 0; depth < 60; ++depth)
                page += QStringLiteral("</td></tr></table>");
        }
    }
    return page + QStringLiteral("</body></html>");
}

void BM_BookmarkReadabilityHostilePage(benchmark::State& state)
{
    const QString page = hostilePage(int(state.range(0)), 5 * 1024 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(QBBookmarkReadability::textContent(page));
    state.SetBytesProcessed(state.iterations() * page.toUtf8().size());
}
BENCHMARK(BM_BookmarkReadabilityHostilePage)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
