#pragma once

#include <QWidget>

class KRPostController;

// The window of one editor. When it closes it posts "KRPostWindowDidClose"
// with itself as the object.
class KRPostWindowController : public QWidget
{
    Q_OBJECT

public:
    // Takes the editor.
    explicit KRPostWindowController(KRPostController* postController);

    KRPostController* postController() const { return m_postController; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    KRPostController* m_postController;
};
