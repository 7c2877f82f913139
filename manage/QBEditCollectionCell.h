#pragma once

#include <QLineEdit>
#include <QWidget>

class QBProgressSpinner;

// The row of a collection being named: Return saves the name, Escape drops the row.
class QBEditCollectionCell : public QWidget
{
    Q_OBJECT

public:
    explicit QBEditCollectionCell(QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_nameField; }
    QBProgressSpinner* progressSpinner() const { return m_progressSpinner; }

signals:
    void renameCollection(const QString& name);
    void cancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_nameField;
    QBProgressSpinner* m_progressSpinner;
};
