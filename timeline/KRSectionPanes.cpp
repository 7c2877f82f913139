/*
 * Keeps one pane factory per section kind and makes panes from them. A class is checked against
 * the commands its section sends before its factory is stored, so a mismatch shows up when the
 * pane is provided and not when a command is sent. A kind without a factory still gets a widget,
 * the placeholder.
 */
#include "timeline/KRSectionPanes.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QWidget>

#include "shell/seams/KRCommands.h"
#include "timeline/KRSections.h"
#include "timeline/QBPlaceholderController.h"

Q_LOGGING_CATEGORY(lcSections, "quillby.sections")

bool KRSectionPanes::provide(int kind, const QMetaObject& paneClass, Factory make)
{
    // Timeline and Mentions are the window's own pages; separators show nothing.
    const bool ownPage = kind == int(KRSectionKind::Timeline) || kind == int(KRSectionKind::Mentions);
    // An empty title covers both separators and numbers outside the table, such as 4 or 14.
    if (KRSections::title(kind).isEmpty() || ownPage) {
        qCWarning(lcSections) << "No pane can be provided for section" << kind;
        return false;
    }
    const QList<QByteArray> faults = faultsOf(kind, paneClass);
    if (!faults.isEmpty()) {
        qCWarning(lcSections) << paneClass.className() << "cannot show section" << KRSections::title(kind)
                              << "- missing or undeclared commands:" << faults;
        return false;
    }
    // Providing the same kind again replaces the earlier factory.
    m_factories.insert(kind, std::move(make));
    return true;
}

QWidget* KRSectionPanes::make(int kind) const
{
    const auto factory = m_factories.constFind(kind);
    if (factory != m_factories.cend() && *factory)
        return (*factory)();
    return new QBPlaceholderController(kind);
}

QList<QByteArray> KRSectionPanes::faultsOf(int kind, const QMetaObject& paneClass)
{
    QList<QByteArray> faults = KRCommands::unanswered(paneClass, KRSections::paneCommands(kind));
    // Stops before QWidget, whose own invokables are Qt's and not commands of the program.
    for (const QMetaObject* meta = &paneClass; meta && meta != &QWidget::staticMetaObject;
         meta = meta->superClass())
        faults << KRCommands::undeclaredInvokables(*meta);
    return faults;
}
