/*
 * Opens and closes the summary field, moves the focus and offers the Generate button while the
 * field is empty. Showing and typing both end in textDidChange(), which lays out the field and
 * reports an edit only for the latter. A generated summary comes back through a signal connected
 * in setUp(), which must run once before the pane is used.
 */
#include "editor/KRSummaryPane.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "editor/KRPostSummary.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"

KRSummaryPane::KRSummaryPane(const Views& views, KRPostSummary& summary, std::function<QString()> postText,
                             QObject* parent)
    : QObject(parent), m_views(views), m_summary(summary), m_postText(std::move(postText))
{
}

void KRSummaryPane::setUp(const QString& summary)
{
    m_isShowing = false;
    // A null summary leaves the field as it is. The text is set before textChanged is connected,
    // so filling it in is not reported as an edit.
    if (!summary.isNull())
        m_views.text->setPlainText(summary);
    update(true);
    textDidChange(false);
    connect(m_views.text, &QPlainTextEdit::textChanged, this, [this] { textDidChange(true); });
    connect(m_views.generateButton, &QPushButton::clicked, this, &KRSummaryPane::generate);
    connect(&m_summary, &KRPostSummary::progressChanged, m_views.progress, &QWidget::setVisible);
    // Text put in here goes through textChanged, so a generated summary counts as an edit.
    connect(&m_summary, &KRPostSummary::summaryArrived, this, [this](const QString& written) {
        // A summary the user wrote meanwhile is kept.
        if (text().isEmpty())
            m_views.text->setPlainText(written);
    });
}

QString KRSummaryPane::text() const
{
    return m_views.text->toPlainText();
}

void KRSummaryPane::toggle(bool moveFocus)
{
    m_isShowing = !m_isShowing;
    update(moveFocus);
}

void KRSummaryPane::update(bool moveFocus)
{
    m_views.background->setFixedHeight(m_isShowing ? kHeight : 0);
    m_views.background->setVisible(m_isShowing);
    if (moveFocus) {
        if (m_isShowing)
            m_views.text->setFocus();
        else
            m_views.postText->setFocus();
    }
    textDidChange(false);
}

void KRSummaryPane::textDidChange(bool edited)
{
    const bool usesAI = KRSettings::boolForKey(SettingsKeys::IsUsingAI);
    const bool offers = usesAI && text().isEmpty();
    m_views.generateButton->setVisible(offers);
    // The field gives up 22 of its 60 pixels while the button is offered.
    m_views.text->setFixedHeight(offers ? 38 : 60);
    if (offers)
        updateGenerateEnabled();
    // The parameter hides the signal of the same name, hence this->.
    if (edited)
        emit this->edited();
}

void KRSummaryPane::updateGenerateEnabled()
{
    // The post's text is fetched anew each time, so this must be called when that text changes.
    m_views.generateButton->setEnabled(!m_postText().isEmpty());
}

void KRSummaryPane::generate()
{
    m_summary.generate(m_postText());
}
