#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// One menu item or shortcut as its validator sees it: the action it sends and
// its tag in, the enabled state, title and check mark out. An empty title or an
// unset check mark leave the item's own.
struct KRMenuItemState
{
    QByteArray action;
    int tag = 0;
    bool enabled = true;
    QString title;
    std::optional<bool> checked;
};

// An object of the command chain that enables and titles the items whose
// actions it answers.
class KRMenuValidator
{
public:
    virtual ~KRMenuValidator() = default;
    virtual void validateMenuItem(KRMenuItemState& item) const = 0;
};
