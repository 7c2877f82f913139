#pragma once

#include <QString>
#include <QStringView>

// Text rules of the reference template engine, whose strings are sequences
// of code points and whose whitespace is Unicode's.
namespace TemplateText {

bool isSpace(QChar c);
bool isAllSpace(QStringView text);
QString strip(QStringView text);
QString stripRight(QStringView text);
// Compares by code point (UTF-16 order differs above the surrogates).
int compare(const QString& a, const QString& b);

} // namespace TemplateText
