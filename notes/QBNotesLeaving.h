#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "shell/seams/KRAccountChanges.h"

class QBNotesModel;

// The notes model's part before its edits could be left behind: it sends what
// waits, for a few seconds at most, and when edits are still unsent after that
// asks whether to go on, before the program quits or the current account stops
// being current. Main thread only; it lives as long as its model.
class QBNotesLeaving : public QObject
{
    Q_OBJECT

public:
    explicit QBNotesLeaving(QBNotesModel* model);

    // See the model's functions of the same names.
    void sendPendingEdits(std::function<void(bool allSent)> done);
    void confirmQuit(std::function<void(bool quit)> done);
    void confirmAccountChange(KRAccountChange change, std::function<void(bool proceed)> done);

private:
    void askUnlessAllSent(const QString& title, const QString& keptMessage, const QString& lostMessage,
                          const QString& button, bool othersCount, std::function<void(bool proceed)> done);

    QBNotesModel* m_model;
};
