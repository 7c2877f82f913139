#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "shell/accounts/KRAccount.h"

class QLabel;
class KRRoundedImageView;

namespace Ui {
class AccountCell;
}

// One item of the Preferences' accounts list (interface file "AccountCell"): an
// account's round avatar, marked by an arrow while selected, or a "+" for the
// placeholder account (empty username) that adds an account.
class KRAccountCell : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kIdentifier = QStringLiteral("AccountCell");

    explicit KRAccountCell(QWidget* parent = nullptr);
    ~KRAccountCell() override;

    KRRoundedImageView* profileImageView() const;
    QLabel* arrowImageView() const;
    QLabel* plusField() const;
    std::optional<KRAccount> account() const { return m_account; }

    // Shows the account; its avatar, once loaded, is also kept as the account's
    // avatar file (which the account box's menu shows).
    void setupWithAccount(const KRAccount& account);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // Clears the item before it shows another account.
    void prepareForReuse();

private:
    std::unique_ptr<Ui::AccountCell> m_ui;
    std::optional<KRAccount> m_account;
    bool m_selected = false;
};
