#pragma once

#include <QIconEngine>
#include <QString>

// The icon engine behind SymbolIcons::icon: draws a symbol's template at the
// exact device size asked for, in the colour of the palette and mode of the
// moment, so a repaint after an appearance change shows the new colours.
class SymbolIconEngine : public QIconEngine
{
public:
    explicit SymbolIconEngine(const QString& symbolName);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    QString iconName() override;
    bool isNull() override;

private:
    QString m_symbolName;
};
