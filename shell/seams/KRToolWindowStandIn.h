#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "shell/seams/KRToolWindow.h"

// A plain window named after its kind, for the windows that are not part of the
// program yet. It records what it was asked, and an exporter stand-in can be
// set running to see what happens to an export at work.
class KRToolWindowStandIn : public KRToolWindow
{
public:
    KRToolWindowStandIn(const QString& kind, const QVariantMap& arguments);
    ~KRToolWindowStandIn() override;

    static Factory factory();

    QWidget* window() override;
    void refresh() override;
    void setup(const QVariantMap& arguments) override;
    bool isRunning() const override { return m_running; }
    void whenFinished(std::function<void()> completion) override;

    QString kind() const { return m_kind; }
    QVariantMap arguments() const { return m_arguments; }
    int refreshCount() const { return m_refreshCount; }
    void setRunning(bool running);

private:
    QString m_kind;
    QVariantMap m_arguments;
    QPointer<QWidget> m_window;
    int m_refreshCount = 0;
    bool m_running = false;
    std::function<void()> m_finished;
};
