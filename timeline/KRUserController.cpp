/*
 * Fills a user's header from two independent requests and carries out the header's actions. The
 * is_following answer decides the follow and options buttons; the feed answer fills in the name,
 * biography and site and then loads the posts page. Replies are decoded in the request callback,
 * and the page is touched only inside Dispatch::main, behind a QPointer, because it may be closed
 * before an answer comes. m_following is shared between the answers and the follow button:
 * setupFollowing writes it and a click reads it. Header updates made from answers end with
 * headerChanged.
 */
#include "timeline/KRUserController.h"

#include <QCursor>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include "platform/Alerts.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"
#include "timeline/KRServicePages.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/QBProgressSpinner.h"
#include "timeline/TimelineNotifications.h"
#include "ui_User.h"

Q_LOGGING_CATEGORY(lcProfile, "quillby.profile")

namespace {

using namespace TimelineNotifications;

// A successful answer that is a JSON object, else nothing.
std::optional<QVariantMap> answerObject(const HttpResponse& response)
{
    // Success alone is not enough: a body that parsed to a list or to nothing also gives nullopt,
    // so callers can look up keys without checking the type again.
    if (!response.succeeded() || response.parsed.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return response.parsedMap();
}

} // namespace

// The base gets an empty address because the posts page is loaded later, by loadUserPosts, once
// the feed has answered.
KRUserController::KRUserController(const QString& username, QWidget* parent)
    : QBSimpleTimelineController(QUrl(), parent), m_ui(std::make_unique<Ui::User>()), m_header(new QWidget(this)),
      m_username(username)
{
    setObjectName(QStringLiteral("UserController"));
    m_ui->setupUi(m_header);
    m_ui->usernameField->setText(QLatin1Char('@') + username);
    // The parts that the answers fill stay hidden until they arrive.
    for (QWidget* part : {static_cast<QWidget*>(m_ui->headerField), static_cast<QWidget*>(m_ui->bioField),
                          static_cast<QWidget*>(m_ui->bioDivider), static_cast<QWidget*>(m_ui->followingUsersButton),
                          static_cast<QWidget*>(m_ui->websiteButton), static_cast<QWidget*>(m_ui->followButton),
                          static_cast<QWidget*>(m_ui->optionsButton)})
        part->hide();
    // The header takes the height of what it shows; the posts page takes the rest.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setHeader(m_header);

    connect(m_ui->backButton, &QToolButton::clicked, this, [this] { back(); });
    // m_following is read at the moment of the click, so this one connection serves both states of
    // the button.
    connect(m_ui->followButton, &QPushButton::clicked, this, [this] { m_following ? unfollow() : follow(); });
    connect(m_ui->followingUsersButton, &QPushButton::clicked, this, [this] { showFollowing(); });
    connect(m_ui->websiteButton, &QPushButton::clicked, this, [this] { openSite(); });
    connect(m_ui->optionsButton, &QToolButton::clicked, this, [this] { showOptions(); });
}

// Defaulted here because deleting Ui::User needs the full type from ui_User.h, which the header
// only forward-declares.
KRUserController::~KRUserController() = default;

void KRUserController::viewDidLoad()
{
    // Both at once: their answers may come in either order.
    checkFollowing();
    fetchUserInfo();
}

// MARK: - Answers

void KRUserController::checkFollowing()
{
    // The request does not keep the page alive. A QPointer turns null when the page is destroyed,
    // and the check in the main-thread block then drops the answer.
    QPointer<KRUserController> self(this);
    KRClient::withPath(QStringLiteral("/users/is_following"))
        .getWithQueryArguments({{QStringLiteral("username"), m_username}}, [self](const HttpResponse& response) {
            const auto answer = answerObject(response);
            // After a failed request the follow and options buttons stay hidden, as the
            // constructor left them.
            if (!answer)
                return;
            const bool following = answer->value(QStringLiteral("is_following")).toBool();
            const bool isYou = answer->value(QStringLiteral("is_you")).toBool();
            Dispatch::main([self, following, isYou] {
                if (!self)
                    return;
                // The account looking at itself can neither follow nor report.
                self->m_ui->followButton->setVisible(!isYou);
                self->m_ui->optionsButton->setVisible(!isYou);
                // For the account's own page m_following is left as it was; the button that would
                // use it is hidden.
                if (!isYou)
                    self->setupFollowing(following);
                emit self->headerChanged();
            });
        });
}

void KRUserController::fetchUserInfo()
{
    QPointer<KRUserController> self(this);
    // The name is part of the path here, so it is encoded. The posts are shown by the web view, so
    // the request asks for a count of 0 and only the author and _quillby parts of the answer are
    // used.
    KRClient::withPath(QStringLiteral("/posts/") + kr_urlEncoded(m_username))
        .getWithQueryArguments({{QStringLiteral("count"), 0}}, [self](const HttpResponse& response) {
            const auto feed = answerObject(response);
            // Without a feed the header parts it would fill stay hidden and the posts page is not
            // loaded.
            if (!feed)
                return;
            Dispatch::main([self, feed = *feed] {
                if (!self)
                    return;
                self->updateAppearanceFromDictionary(feed);
                self->loadUserPosts();
            });
        });
}

void KRUserController::loadUserPosts()
{
    webView()->load(KRServicePages::userPostsURL(m_username));
}

QString KRUserController::biographyText(const QString& bio)
{
    return kr_truncatedText(bio, kBiographyLength);
}

QString KRUserController::followingTitle(qlonglong count)
{
    // Example: 1 gives "Following 1 user you aren't following" and 5 gives "Following 5 users you
    // aren't following". For 0 the text is empty, and updateAppearanceFromDictionary hides the
    // button.
    if (count == 0)
        return QString();
    if (count == 1)
        return QStringLiteral("Following 1 user you aren't following");
    return QStringLiteral("Following %1 users you aren't following").arg(count);
}

void KRUserController::updateAppearanceFromDictionary(const QVariantMap& feed)
{
    // A missing key reads as an empty map, an empty string or 0, so an incomplete feed hides the
    // biography and the following button instead of failing.
    const QVariantMap author = feed.value(QStringLiteral("author")).toMap();
    const QVariantMap extension = feed.value(QStringLiteral("_quillby")).toMap();

    m_ui->headerField->setText(author.value(QStringLiteral("name")).toString());
    m_ui->headerField->show();

    const QString bio = biographyText(extension.value(QStringLiteral("bio")).toString());
    m_ui->bioField->setText(bio);
    // Without a biography it takes no room.
    m_ui->bioField->setVisible(!bio.isEmpty());
    m_ui->bioDivider->show();

    const qlonglong count = extension.value(QStringLiteral("discover_count")).toLongLong();
    m_ui->followingUsersButton->setText(followingTitle(count));
    // With nobody to show it collapses.
    m_ui->followingUsersButton->setVisible(count != 0);

    // An author without a site gets the address of their page on the service, so the website
    // button always has a text to show.
    QString site = author.value(QStringLiteral("url")).toString();
    if (site.isEmpty())
        site = ServiceBaseURL() + QLatin1Char('/') + m_username;
    m_siteURL = site;
    m_ui->websiteButton->setText(site);
    m_ui->websiteButton->show();
    emit headerChanged();
}

void KRUserController::setupFollowing(bool following)
{
    // The flag and the title change together, because the click handler acts on the flag while the
    // user goes by the title.
    m_following = following;
    m_ui->followButton->setText(following ? QStringLiteral("Unfollow") : QStringLiteral("Follow"));
}

// MARK: - Actions

void KRUserController::postUsername(const QString& path, const QString& username,
                                    std::function<void(const QString& failure)> done)
{
    // `done` is skipped once the page is gone, which is why changeFollowing can capture a plain
    // `this` in the function it passes.
    QPointer<KRUserController> self(this);
    KRClient::withPath(path).postWithParams({{QStringLiteral("username"), username}},
                                            [self, done](const HttpResponse& response) {
                                                // A null string means success. Callers test isNull()
                                                // rather than isEmpty(), so an empty but non-null
                                                // text still counts as a failure.
                                                const QString failure = qb_serviceFailureMessage(response);
                                                Dispatch::main([self, done, failure] {
                                                    if (self)
                                                        done(failure);
                                                });
                                            });
}

void KRUserController::follow()
{
    changeFollowing(true);
}

void KRUserController::unfollow()
{
    changeFollowing(false);
}

void KRUserController::changeFollowing(bool follow)
{
    // The spinner and the disabled button are undone at the start of the completion, before the
    // outcome is looked at, so a failed request does not leave the button locked.
    m_ui->progressSpinner->startAnimation();
    // One change at a time: the button says what the service has.
    m_ui->followButton->setEnabled(false);
    // `follow` is captured by value and becomes the new state only when the service accepts it.
    // After a failure m_following and the title are unchanged, so the button offers the same
    // action again.
    postUsername(follow ? QStringLiteral("/users/follow") : QStringLiteral("/users/unfollow"), m_username,
                 [this, follow](const QString& failure) {
                     m_ui->progressSpinner->stopAnimation();
                     m_ui->followButton->setEnabled(true);
                     if (!failure.isNull())
                         kr_showOneButtonAlert(follow ? QStringLiteral("Error Following User")
                                                      : QStringLiteral("Error Unfollowing User"),
                                               failure, QStringLiteral("OK"));
                     else
                         setupFollowing(follow);
                     emit headerChanged();
                 });
}

void KRUserController::showFollowing()
{
    // The page does not navigate by itself: it posts the request with the username, and an
    // observer of the notification acts on it.
    NotificationCenter::defaultCenter().post(ShowUserFollowing, this, {{KeyUsername, m_username}});
}

void KRUserController::back()
{
    NotificationCenter::defaultCenter().post(PopNavigation, this);
}

// Each call makes a new menu with the page as its parent. A caller that does not delete it keeps
// it until the page is destroyed.
QMenu* KRUserController::optionsMenu()
{
    auto* menu = new QMenu(QStringLiteral("Options"), this);
    menu->setObjectName(QStringLiteral("OptionsMenu"));
    menu->addAction(QStringLiteral("Mute @%1").arg(m_username), this, [this] { muteUser(); });
    menu->addAction(QStringLiteral("Report @%1").arg(m_username), this, [this] { reportUser(); });
    return menu;
}

void KRUserController::showOptions()
{
    QMenu* menu = optionsMenu();
    // popup() returns at once, so the menu has to outlive this function. Deleting it on close
    // keeps used menus from piling up as children of the page.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

void KRUserController::openSite()
{
    // The site is the author's own text: only a web address goes to the browser.
    const QUrl url(m_siteURL);
    // A site written without a scheme gives an empty one here and is refused, just like file or
    // any other scheme.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qCInfo(lcProfile) << "Not opening a site that is no web address";
        return;
    }
    UrlOpener::current().openUrl(url);
}

// Muting is done on the service's own web page, so no answer comes back and the header does not
// change.
void KRUserController::muteUser()
{
    UrlOpener::current().openUrl(
        QUrl(ServiceBaseURL() + QStringLiteral("/account/muting?username=") + kr_urlEncoded(m_username)));
}

void KRUserController::reportUser()
{
    Alerts::Request request;
    // The question ends with a space, as the service's own wording does.
    request.title = QStringLiteral("Report @%1 to Quillby for review? ").arg(m_username);
    request.message = QStringLiteral("We'll look at this user's posts to determine if they violate our community guidelines.");
    // The order decides the outcome below: the first button reports, the third opens the
    // guidelines, and Cancel, the second, matches neither branch and does nothing.
    request.buttons = {QStringLiteral("Report"), QStringLiteral("Cancel"), QStringLiteral("Community Guidelines")};
    request.window = window();
    QPointer<KRUserController> self(this);
    // The page may be closed while the question is still open, so the answer is checked against
    // the QPointer before it is used.
    Alerts::show(request, [self](int response) {
        if (!self)
            return;
        if (response == Alerts::kFirstButton)
            self->reportUserWithUsername(self->m_username);
        else if (response == Alerts::kThirdButton)
            self->openCommunityGuidelines();
    });
}

void KRUserController::reportUserWithUsername(const QString& username)
{
    // Only a failure is shown; a report that went through gives no message. The lambda uses
    // nothing of the page, yet postUsername still drops it if the page is gone.
    postUsername(QStringLiteral("/users/report"), username, [](const QString& failure) {
        if (!failure.isNull())
            kr_showOneButtonAlert(QStringLiteral("Error Reporting User"), failure, QStringLiteral("OK"));
    });
}

void KRUserController::openCommunityGuidelines()
{
    UrlOpener::current().openUrl(QUrl(ServiceHelpURL() + QStringLiteral("/community-guidelines/")));
}

// MARK: - Header

QLabel* KRUserController::headerField() const
{
    // This and the accessors below return widgets that setupUi placed in the header; the page owns
    // them, so the pointers are valid only while it lives.
    return m_ui->headerField;
}

QLabel* KRUserController::bioField() const
{
    return m_ui->bioField;
}

QWidget* KRUserController::bioDivider() const
{
    return m_ui->bioDivider;
}

QPushButton* KRUserController::followButton() const
{
    return m_ui->followButton;
}

QToolButton* KRUserController::optionsButton() const
{
    return m_ui->optionsButton;
}

QPushButton* KRUserController::followingUsersButton() const
{
    return m_ui->followingUsersButton;
}

QPushButton* KRUserController::websiteButton() const
{
    return m_ui->websiteButton;
}

QToolButton* KRUserController::backButton() const
{
    return m_ui->backButton;
}

QBProgressSpinner* KRUserController::progressSpinner() const
{
    return m_ui->progressSpinner;
}
