#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QWidget;
class KRPostSummary;

// The summary pane under an editor's text: closed (0 high) or open to 75, the
// summary's own text, and, when the on-device features are on and the summary
// is empty, a Generate button that has the service write one. Shows what the
// editor and its KRPostSummary decide.
class KRSummaryPane : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeight = 75;

    struct Views
    {
        QWidget* background = nullptr;
        QPlainTextEdit* text = nullptr;
        QPushButton* generateButton = nullptr;
        QWidget* progress = nullptr;
        // The post's text, which takes the focus when the pane closes.
        QWidget* postText = nullptr;
    };

    // `postText` gives the post's text, which the summary is written from.
    KRSummaryPane(const Views& views, KRPostSummary& summary, std::function<QString()> postText,
                  QObject* parent = nullptr);

    const Views& views() const { return m_views; }
    // The pane starts closed, showing `summary` (an edited post's).
    void setUp(const QString& summary);
    bool isShowing() const { return m_isShowing; }
    QString text() const;
    // Opens or closes the pane; `moveFocus` gives the focus to its text or the post's.
    void toggle(bool moveFocus);
    void update(bool moveFocus);
    // The summary's text changed (`edited` by the user, or shown anew).
    void textDidChange(bool edited);
    // Generate is enabled exactly while the post has text.
    void updateGenerateEnabled();
    void generate();

signals:
    // The user changed the summary.
    void edited();

private:
    Views m_views;
    KRPostSummary& m_summary;
    std::function<QString()> m_postText;
    bool m_isShowing = false;
};
