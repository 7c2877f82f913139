/*
 * Shows a placeholder window for any kind of tool window and keeps the latest arguments, a count
 * of refreshes and a running flag. whenFinished() either answers at once or stores its completion,
 * which setRunning(false) then runs.
 */
#include "shell/seams/KRToolWindowStandIn.h"

#include <QLabel>
#include <QVBoxLayout>

KRToolWindowStandIn::KRToolWindowStandIn(const QString& kind, const QVariantMap& arguments)
    : m_kind(kind), m_arguments(arguments)
{
    m_window = new QWidget;
    // Qt leaves this window out when it decides whether the last window has closed, so it neither
    // keeps the program open nor ends it by closing.
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_window->setWindowTitle(kind);
    auto* layout = new QVBoxLayout(m_window);
    auto* label = new QLabel(QStringLiteral("%1 is not available yet.").arg(kind), m_window);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    m_window->resize(360, 200);
}

KRToolWindowStandIn::~KRToolWindowStandIn()
{
    // Later: it may be going away from inside its own close.
    if (m_window)
        m_window->deleteLater();
}

KRToolWindow::Factory KRToolWindowStandIn::factory()
{
    return [](const QString& kind, const QVariantMap& arguments) {
        return std::make_unique<KRToolWindowStandIn>(kind, arguments);
    };
}

QWidget* KRToolWindowStandIn::window()
{
    return m_window;
}

void KRToolWindowStandIn::refresh()
{
    ++m_refreshCount;
}

void KRToolWindowStandIn::setup(const QVariantMap& arguments)
{
    m_arguments = arguments;
}

void KRToolWindowStandIn::whenFinished(std::function<void()> completion)
{
    if (!m_running) {
        if (completion)
            completion();
        return;
    }
    m_finished = std::move(completion);
}

void KRToolWindowStandIn::setRunning(bool running)
{
    m_running = running;
    // The member is emptied before the call, so a completion that calls back into this object
    // cannot run twice.
    if (!running && m_finished)
        std::exchange(m_finished, {})();
}
