#pragma once

#include <QLabel>

// A label whose text may carry links: a click on a link opens it in the
// default browser (through the URL opener), the pointer turns into a pointing
// hand over links, and the rest of the text behaves as plain label text.
class QBLinkTextField : public QLabel
{
    Q_OBJECT

public:
    explicit QBLinkTextField(QWidget* parent = nullptr);

    // Opens the address a link carries; a value that makes no address with a
    // scheme does nothing. Returns whether something was opened.
    static bool openLink(const QString& link);
};
