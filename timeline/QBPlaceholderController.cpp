#include "timeline/QBPlaceholderController.h"

#include <QLabel>
#include <QVBoxLayout>

#include "timeline/KRSections.h"

QBPlaceholderController::QBPlaceholderController(int sectionKind, QWidget* parent)
    : QWidget(parent), m_sectionKind(sectionKind)
{
    auto* title = new QLabel(KRSections::title(sectionKind), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    title->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
}
