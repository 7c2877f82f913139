#include <gtest/gtest.h>

#include "shell/app/KRMacApplication.h"

TEST(KRMacApplicationTest, WhatALaterStartHandsOver)
{
    const QStringList given{
        QStringLiteral("quillby://signin/abc"), QStringLiteral("--verbose"),
        QStringLiteral("file:///home/u/a.bar"), QStringLiteral("exports/site.zip"),
        QStringLiteral("/tmp/../b.BAR"),        QString(),
    };
    const QStringList expected{
        QStringLiteral("quillby://signin/abc"),
        QStringLiteral("file:///home/u/a.bar"),
        QStringLiteral("/home/u/work/exports/site.zip"),
        QStringLiteral("/b.BAR"),
    };
    EXPECT_EQ(KRMacApplication::handoffArguments(given, QStringLiteral("/home/u/work")), expected);
}
