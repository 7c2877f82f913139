#include "shell/helpers/SymbolIconEngine.h"

#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include "shell/helpers/SymbolIcons.h"

SymbolIconEngine::SymbolIconEngine(const QString& symbolName) : m_symbolName(symbolName) {}

void SymbolIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State)
{
    // A widget painting its icon lends its own palette and window state.
    QPalette palette = QGuiApplication::palette();
    QPalette::ColorGroup group = QPalette::Active;
    if (const auto* widget = dynamic_cast<const QWidget*>(painter->device())) {
        palette = widget->palette();
        group = widget->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    }
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap image =
        SymbolIcons::pixmap(m_symbolName, rect.size(), ratio, SymbolIcons::tintColor(palette, mode, group));
    painter->drawPixmap(rect.topLeft(), image);
}

QPixmap SymbolIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State)
{
    // `size` is in device pixels: QIcon::pixmap has already multiplied it by the
    // ratio it then gives the result.
    return SymbolIcons::pixmap(m_symbolName, size, 1.0, SymbolIcons::tintColor(QGuiApplication::palette(), mode));
}

QSize SymbolIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    // Square drawings: the largest square that fits.
    const int side = qMin(size.width(), size.height());
    return QSize(side, side);
}

QIconEngine* SymbolIconEngine::clone() const
{
    return new SymbolIconEngine(m_symbolName);
}

QString SymbolIconEngine::key() const
{
    return QStringLiteral("SymbolIconEngine");
}

QString SymbolIconEngine::iconName()
{
    return m_symbolName;
}

bool SymbolIconEngine::isNull()
{
    return SymbolIcons::resourcePath(m_symbolName).isEmpty();
}
