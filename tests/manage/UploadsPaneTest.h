#pragma once

#include <QStringList>

#include "manage/KRAllUploadsController.h"
#include "testing/LocalService.h"
#include "testing/RecordedRequest.h"
#include "testing/UploadsLibrary.h"
#include "tests/support/QuillbyTest.h"

// The Uploads section signed in as "ann" against the local service.
class UploadsPaneTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
    }
    void TearDown() override
    {
        delete m_pane;
        QuillbyTest::TearDown();
    }

    LocalService& service() { return env().service(); }
    QString fileURL(const QString& name) { return service().baseUrl() + QStringLiteral("/uploads/") + name; }

    // `count` photos, "p<i>.png", the first added listed last (the service lists the newest first).
    QStringList addPhotos(int count, const QString& prefix = QStringLiteral("p"))
    {
        QStringList urls;
        for (int i = 0; i < count; ++i) {
            const QString url = fileURL(QStringLiteral("%1%2.png").arg(prefix).arg(i));
            UploadsLibrary::addUpload(service(), {url});
            urls.prepend(url);
        }
        return urls;
    }

    QList<RecordedRequest> listings() { return service().requests(QStringLiteral("GET"), QStringLiteral("/micropub/media")); }

    KRAllUploadsController& pane(int expectedRequests = 1)
    {
        m_pane = new KRAllUploadsController;
        m_pane->resize(700, 600);
        m_pane->show();
        EXPECT_TRUE(waitFor([&] { return listings().size() >= expectedRequests && !m_pane->isFetchingUploads(); }));
        return *m_pane;
    }

    // Waits for the answer to the next listing request.
    bool waitForListing(int count)
    {
        return waitFor([&] { return listings().size() >= count && !m_pane->isFetchingUploads(); });
    }

    KRAllUploadsController* m_pane = nullptr;
};

