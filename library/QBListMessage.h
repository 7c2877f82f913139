#pragma once

#include <QObject>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The message a list shows over its top when it is empty or could not load
// ("No highlights yet.", a failure), with an optional button under it ("Retry").
// It sits 60 points below the top, 20 points inside the sides, and follows the
// size of the view it lies over.
class QBListMessage : public QObject
{
    Q_OBJECT

public:
    // Made over `host`; a non-empty `buttonTitle` adds the button, hidden at first.
    QBListMessage(QWidget* host, const QString& buttonTitle = {});

    QLabel* label() const { return m_label; }
    QPushButton* button() const { return m_button; }

    void show(const QString& text, bool withButton = false);
    void hide();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QWidget* m_host;
    QLabel* m_label;
    QPushButton* m_button = nullptr;
};
