#include "timeline/QBStatusBubbleView.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

QBStatusBubbleView::QBStatusBubbleView(QWidget* parent)
    : QFrame(parent), m_message(new QLabel(QStringLiteral("status message"), this)), m_detail(new QLabel(this)),
      m_progress(new QProgressBar(this))
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFixedSize(kWidth, kHeight);
    m_detail->setForegroundRole(QPalette::PlaceholderText);
    // Progress arrives as a fraction; the bar counts in thousandths of it.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 15, 15, 15);
    layout->setSpacing(6);
    layout->addWidget(m_message);
    layout->addWidget(m_detail);
    layout->addSpacing(5);
    layout->addWidget(m_progress);
    layout->addStretch();
    hide();
}
