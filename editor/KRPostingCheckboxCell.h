#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;

// One checkbox item of the editor's categories or cross-posting pane. Ticking
// or unticking it posts "QBPostingCheckboxChangedNotification" with the item
// as its object; the editor that owns the pane updates its selection.
class KRPostingCheckboxCell : public QWidget
{
    Q_OBJECT

public:
    QCheckBox* checkbox() const { return m_checkbox; }
    // The category name or the target's uid the item stands for.
    QString value() const { return m_value; }
    QString title() const { return m_title; }

    // Width of an item with this title: the title in the 13-point system font, plus 40.
    static int widthForCheckboxTitle(const QString& title);

protected:
    explicit KRPostingCheckboxCell(QWidget* parent) : QWidget(parent) {}
    void setup(QCheckBox* checkbox, const QString& title, const QString& value, bool checked);

private:
    void postingCheckboxChanged();

    QCheckBox* m_checkbox = nullptr;
    QString m_title;
    QString m_value;
};

// A category of the blog; the value is its name.
class KRCategoryCell : public KRPostingCheckboxCell
{
    Q_OBJECT

public:
    KRCategoryCell(const QString& name, bool checked, QWidget* parent = nullptr);
    QCheckBox* categoryCheckbox() const { return checkbox(); }
};

// A cross-posting target; the value is its uid, the title its name.
class QBCrosspostCell : public KRPostingCheckboxCell
{
    Q_OBJECT

public:
    QBCrosspostCell(const QString& uid, const QString& name, bool checked, QWidget* parent = nullptr);
    QCheckBox* nameCheckbox() const { return checkbox(); }
    QString uid() const { return value(); }
};
