/*
 * Shows one blog's name in a list row and paints a light grey background behind it while selected.
 */
#include "shell/views/KRBlogCell.h"

#include <QPainter>

#include "ui_BlogCell.h"

KRBlogCell::KRBlogCell(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::BlogCell>())
{
    m_ui->setupUi(this);
    setObjectName(kIdentifier);
    // The list underneath selects the row.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

KRBlogCell::~KRBlogCell() = default;

QLabel* KRBlogCell::nameField() const
{
    return m_ui->nameField;
}

void KRBlogCell::setSelected(bool selected)
{
    // Setting the same state again causes no repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void KRBlogCell::paintEvent(QPaintEvent*)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    // A widget paints before its children, so the name label stays visible on top of the grey.
    painter.fillRect(rect(), QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f));
}
