#pragma once

#include "library/QBRecordsListView.h"

// The list of the All Tags window. Taking the focus selects its first row, so
// that Return right after opens that tag.
class QBTagsTableView : public QBRecordsListView
{
    Q_OBJECT

public:
    explicit QBTagsTableView(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
