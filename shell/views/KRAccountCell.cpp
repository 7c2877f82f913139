/*
 * Shows one account as an avatar or, when it has no avatar URL, as a "+". setupWithAccount() picks
 * between the two and starts the load, whose result is also handed to a background job that saves
 * it. The arrow depends on both the selection and the account, so setSelected() has to follow each
 * set-up.
 */
#include "shell/views/KRAccountCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "platform/Dispatch.h"

#include "shell/views/KRRoundedImageView.h"
#include "ui_AccountCell.h"

namespace {

// The small triangle under the selected account's avatar.
QPixmap selectionArrow(const QColor& color)
{
    QPixmap pixmap(10, 6);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The tip is at the top middle (5, 0) and the base runs along y = 6, so the arrow points up.
    path.moveTo(0, 6);
    path.lineTo(5, 0);
    path.lineTo(10, 6);
    path.closeSubpath();
    painter.fillPath(path, color);
    return pixmap;
}

} // namespace

KRAccountCell::KRAccountCell(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::AccountCell>())
{
    m_ui->setupUi(this);
    setObjectName(kIdentifier);
    QFont plus = m_ui->plusField->font();
    plus.setPointSizeF(plus.pointSizeF() * 1.6);
    m_ui->plusField->setFont(plus);
    m_ui->arrowImageView->setPixmap(selectionArrow(palette().color(QPalette::Text)));
    m_ui->plusField->hide();
    m_ui->arrowImageView->hide();
    // The list underneath selects the item.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Defined here because the unique_ptr needs the complete Ui::AccountCell to delete it, and the
// header only declares that type.
KRAccountCell::~KRAccountCell() = default;

KRRoundedImageView* KRAccountCell::profileImageView() const
{
    return m_ui->profileImageView;
}

QLabel* KRAccountCell::arrowImageView() const
{
    return m_ui->arrowImageView;
}

QLabel* KRAccountCell::plusField() const
{
    return m_ui->plusField;
}

void KRAccountCell::setupWithAccount(const KRAccount& account)
{
    m_account = account;
    // Takes away the former picture at once, so it doesn't stand for this account while the load
    // runs or if it fails.
    m_ui->profileImageView->setImage(QImage());
    const QString url = account.profileImageURL();
    if (!url.isEmpty()) {
        m_ui->plusField->hide();
        // The load can finish after the cell is gone; the guarded pointer is then null and nothing
        // is saved.
        QPointer<KRRoundedImageView> view = m_ui->profileImageView;
        m_ui->profileImageView->loadFromURL(url, [view, account] {
            if (!view)
                return;
            // Written off the interface thread: the list loads its pictures again
            // whenever its window comes forward, and a write waits for the disk,
            // for a long while when a download is filling it.
            Dispatch::background([account, image = view->image()] { account.saveProfileImage(image); });
        });
    } else {
        m_ui->plusField->show();
    }
    // Hidden even if the cell is selected, as m_selected stays untouched here; the caller brings
    // the arrow back with setSelected().
    m_ui->arrowImageView->hide();
}

void KRAccountCell::setSelected(bool selected)
{
    m_selected = selected;
    // An account without an avatar URL shows the "+" and gets no arrow. Before any set-up, or
    // after prepareForReuse(), the flag is stored but the arrow stays hidden.
    m_ui->arrowImageView->setVisible(selected && m_account && !m_account->profileImageURL().isEmpty());
}

void KRAccountCell::prepareForReuse()
{
    m_account.reset();
    m_selected = false;
    m_ui->profileImageView->setImage(QImage());
    m_ui->plusField->hide();
    m_ui->arrowImageView->hide();
}
