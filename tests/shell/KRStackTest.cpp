/*
 * Pins down last-in-first-out order, what an empty stack gives back, and that null values are
 * dropped.
 */
#include <QObject>

#include "shell/helpers/KRStack.h"
#include "tests/support/QuillbyTest.h"

TEST(KRStackTest, LastInFirstOut)
{
    KRStack<QVariant> stack;
    EXPECT_FALSE(stack.pop().isValid());
    EXPECT_FALSE(stack.peek().isValid());
    EXPECT_EQ(stack.count(), 0);
    // An invalid QVariant counts as null for the stack, so this push leaves the count at 0.
    stack.push(QVariant());
    EXPECT_EQ(stack.count(), 0);
    stack.push(QStringLiteral("A"));
    stack.push(QStringLiteral("B"));
    EXPECT_EQ(stack.peek(), QStringLiteral("B"));
    EXPECT_EQ(stack.pop(), QStringLiteral("B"));
    EXPECT_EQ(stack.peek(), QStringLiteral("A"));
    EXPECT_EQ(stack.count(), 1);
}

TEST(KRStackTest, PointersSkipNull)
{
    KRStack<QObject*> stack;
    QObject page;
    stack.push(nullptr);
    stack.push(&page);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.pop(), &page);
    // The null pushed first was not stored, so the second pop finds the stack empty and gives
    // null.
    EXPECT_EQ(stack.pop(), nullptr);
}
