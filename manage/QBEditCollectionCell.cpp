/*
 * Lays out a name field and a spinner and turns the field's Return and Escape into signals. A
 * read-only field means that the name was sent, and then both keys are ignored here; the owner
 * sets that state.
 */
#include "manage/QBEditCollectionCell.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "timeline/QBProgressSpinner.h"

QBEditCollectionCell::QBEditCollectionCell(QWidget* parent)
    : QWidget(parent)
    , m_nameField(new QLineEdit(this))
    , m_progressSpinner(new QBProgressSpinner(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 4, 0);
    layout->addWidget(m_nameField, 1);
    layout->addWidget(m_progressSpinner);
    m_nameField->setPlaceholderText(tr("Collection name"));
    m_nameField->setFrame(false);
    // The field has the focus and gets the keys first, so Escape has to be caught on its way
    // there.
    m_nameField->installEventFilter(this);
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] {
        // Once sent, the name stays as it is until the list comes back.
        if (!m_nameField->isReadOnly())
            emit renameCollection(m_nameField->text());
    });
}

bool QBEditCollectionCell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_nameField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_nameField->isReadOnly()) {
        emit cancelled();
        // Stops Escape here, so that neither the field nor a widget around it acts on it too.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
