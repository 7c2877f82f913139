#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/RequestGeneration.h"
#include "shell/seams/KRToolWindow.h"

class QBProgressSpinner;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
struct HttpResponse;
namespace Ui {
class Info;
}

// One file of the media library: its address and its description, with a mark
// on a description the service wrote. The description is copied, or rewritten
// and saved to the blog. The window follows the uploads grid's selection, and a
// description the service finishes for the shown file appears by itself unless
// the user is editing.
class QBInfoController : public QObject, public KRToolWindow
{
    Q_OBJECT

public:
    QBInfoController();
    ~QBInfoController() override;

    static Factory toolWindowFactory(Factory next);

    QWidget* window() override;
    // "url", "text" and "ai" of the file to show.
    void setup(const QVariantMap& arguments) override;

    void setupWithURL(const QString& url, const QString& text, bool isAI);
    void setupFields();
    // "QBUpdateInfoNotification"'s payload.
    void updateInfo(const QVariantMap& userInfo);
    void copyText();
    void editText();
    // Saves the edited description.
    void update();
    void cancel();
    void hideEditing();

    // What the description field shows for `text`: with the robot mark when the service wrote it.
    static QString displayedText(const QString& text, bool isAI);

    // MARK: State, for the window and its tests

    QString url() const { return m_url; }
    QString text() const { return m_text; }
    bool isAI() const { return m_isAI; }
    bool isEditing() const;
    bool isSaving() const { return m_isSaving; }
    QLineEdit* urlField() const;
    QLabel* textField() const;
    QPlainTextEdit* editableTextField() const;
    QPushButton* textCopyButton() const;
    QPushButton* textEditButton() const;
    QPushButton* cancelButton() const;
    QPushButton* updateButton() const;
    QBProgressSpinner* progressSpinner() const;

private:
    void windowDidLoad();
    void showEditing();
    void finishUpdate(quint64 save, const QString& url, const QString& text, const HttpResponse& response);

    QPointer<QWidget> m_window;
    std::unique_ptr<Ui::Info> m_ui;
    QString m_url;
    QString m_text;
    bool m_isAI = false;
    bool m_isSaving = false;
    // Numbers the saves: only the latest one's answer ends editing.
    RequestGeneration m_saves;
};
