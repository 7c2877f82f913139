// The All Tags window filters every tag of the account as the user types: with
// 10,000 tags a keystroke must narrow the list and refill the table in under 5 ms.

#include <benchmark/benchmark.h>

#include <QLineEdit>

#include "library/QBAllTagsController.h"
#include "testing/TestEnvironment.h"

static void BM_FilterTenThousandTagsPerKeystroke(benchmark::State& state)
{
    TestEnvironment env;
    // Its list request is refused: the tags below are the list.
    env.service();
    QBAllTagsController tags;
    tags.window()->show();
    QStringList all;
    all.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        all << QStringLiteral("tag-%1-%2").arg(i % 97).arg(i);
    tags.setAllTags(all);

    // Typing "tag-1" one key at a time, then starting over.
    const QString typed = QStringLiteral("tag-1");
    int length = 0;
    for (auto _ : state) {
        length = length % typed.size() + 1;
        tags.searchField()->setText(typed.left(length));
        benchmark::DoNotOptimize(tags.currentTags().size());
    }
}
BENCHMARK(BM_FilterTenThousandTagsPerKeystroke)->Unit(benchmark::kMillisecond);
