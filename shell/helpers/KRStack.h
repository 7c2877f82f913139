#pragma once

#include <QList>
#include <QPointer>
#include <QVariant>

// A last-in, first-out list. "Nothing" (an invalid QVariant, a null pointer) is
// never pushed, and pop or peek on an empty stack give nothing.
template <typename T>
class KRStack
{
public:
    int count() const { return static_cast<int>(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }

    void push(const T& item)
    {
        if (isNothing(item))
            return;
        m_items.append(item);
    }
    T pop() { return m_items.isEmpty() ? T() : m_items.takeLast(); }
    T peek() const { return m_items.isEmpty() ? T() : m_items.last(); }

    // Bottom first.
    const QList<T>& stackArray() const { return m_items; }

private:
    static bool isNothing(const QVariant& item) { return !item.isValid(); }
    template <typename U>
    static bool isNothing(U* item) { return item == nullptr; }
    template <typename U>
    static bool isNothing(const QPointer<U>& item) { return item.isNull(); }
    template <typename U>
    static bool isNothing(const U&) { return false; }

    QList<T> m_items;
};
