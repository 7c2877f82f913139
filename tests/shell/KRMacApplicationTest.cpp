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

TEST(KRMacApplicationTest, LinksAreBlankedInTheProcessArgumentsAfterTheirHost)
{
    const struct
    {
        const char* given;
        const char* left;
    } cases[] = {
        {"quillby://signin/tok+en=1", "quillby://signin*********"},
        {"QUILLBY://SignIn/abc", "QUILLBY://SignIn****"},
        {"quillby://micropub?code=c&state=s", "quillby://micropub***************"},
        {"quillby://open", "quillby://open"},
        {"/home/u/site.bar", "/home/u/site.bar"},
        {"https://example.org/signin/abc", "https://example.org/signin/abc"},
    };
    std::vector<std::string> storage{"quillby"};
    for (const auto& c : cases)
        storage.emplace_back(c.given);
    std::vector<char*> argv;
    for (std::string& argument : storage)
        argv.push_back(argument.data());
    KRMacApplication::blankLinkArguments(int(argv.size()), argv.data());
    EXPECT_STREQ(argv[0], "quillby");
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_STREQ(argv[i + 1], cases[i].left) << cases[i].given;
}
