/*
 * Runs the Discover page: a web view whose address depends on the selected topic, under a header
 * that swaps between a topic pop-up and a search field. viewDidLoad loads the page and builds the
 * pop-up without topics, then the fetched topics replace the stored list and the pop-up is built
 * again. Choosing an item sets the topic and reloads the page, while closing the search clears the
 * topic. The selected topic and the index of the shown item must change together, since one drives
 * the page and the other the pop-up.
 */
#include "timeline/KRDiscoverController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QToolButton>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/service/KRClient.h"
#include "timeline/KRServicePages.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/QBProgressSpinner.h"
#include "ui_Discover.h"

namespace {

const QString kShowMore = QStringLiteral("more");

bool isFeaturedTopic(const QVariant& topic)
{
    return topic.toMap().value(QStringLiteral("is_featured")).toBool();
}

} // namespace

// The base gets an empty address because the real one is loaded later, by setupWebView.
KRDiscoverController::KRDiscoverController(QWidget* parent)
    : QBSimpleTimelineController(QUrl(), parent), m_ui(std::make_unique<Ui::Discover>()),
      m_header(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("DiscoverController"));
    m_ui->setupUi(m_header);
    m_header->setCurrentWidget(m_ui->headerView);
    // The bar keeps the height of the header, whichever of the two shows.
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setHeader(m_header);

    // The activated signal comes only from a user's choice, so the setCurrentIndex calls in this
    // class do not load a page.
    connect(m_ui->popupButton, &QComboBox::activated, this, [this](int index) { selectEmojiTopic(index); });
    connect(m_ui->searchField, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(m_ui->closeSearchButton, &QToolButton::clicked, this, [this] { hideSearch(); });
}

// Defined here, where Ui::Discover is a complete type, because the unique_ptr in the header has to
// delete it.
KRDiscoverController::~KRDiscoverController() = default;

QString KRDiscoverController::defaultFeaturedEmoji()
{
    // Camera, books and a hot beverage in its emoji form.
    return QStringLiteral("\U0001F4F7\U0001F4DA\u2615\uFE0F");
}

QString KRDiscoverController::initialStatus()
{
    return QStringLiteral("Some recent posts from the community.");
}

void KRDiscoverController::viewDidLoad()
{
    setupWebView();
    setupEmojiTopics();
    if (m_emojiTopics.isEmpty())
        fetchEmojiTopics();
}

void KRDiscoverController::loadPage(const QUrl& url)
{
    webView()->load(url);
}

void KRDiscoverController::setupWebView()
{
    loadPage(KRServicePages::discoverURL(m_selectedTopic));
    m_ui->spinner->startAnimation();
    // However the load goes.
    QPointer<QBProgressSpinner> spinner(m_ui->spinner);
    // The spinner is stopped by time and not by the end of the load. The weak pointer covers a
    // header that is gone by then.
    Clock::current().schedule(kSpinnerMs, this, [spinner] {
        if (spinner)
            spinner->stopAnimation();
    });
}

QString KRDiscoverController::pickFeaturedEmoji(const QVariantList& topics,
                                                const std::function<int(int bound)>& randomIndex)
{
    QStringList emoji;
    for (const QVariant& topic : topics)
        if (isFeaturedTopic(topic))
            emoji << topic.toMap().value(QStringLiteral("emoji")).toString();
    QString picked;
    // Stops early when the emoji run out. With A, B, A featured and an index that is always 0, the
    // first turn takes A and drops both copies, the second takes B, and the result is AB.
    for (int i = 0; i < kFeaturedCount && !emoji.isEmpty(); ++i) {
        const QString one = emoji.at(randomIndex(int(emoji.size())));
        picked += one;
        emoji.removeAll(one);
    }
    return picked;
}

void KRDiscoverController::setupFeatured()
{
    // The stored pick is read before a new one is written, so the emoji shown now are those chosen
    // on an earlier build.
    UserDefaults& defaults = UserDefaults::standard();
    QString shown = defaults.stringForKey(SettingsKeys::FeaturedEmoji);
    if (shown.isEmpty())
        shown = defaultFeaturedEmoji();
    m_ui->popupButton->addItem(shown);
    // The new pick shows the next time the pop-up is built.
    const QString next = pickFeaturedEmoji(m_emojiTopics, [](int bound) {
        // Gives 0 to bound - 1. The bound is at least 1, because the picker asks only while its
        // list has entries.
        return int(QRandomGenerator::global()->bounded(bound));
    });
    // Before the topics arrive the pick is empty, and storing it would wipe the earlier one.
    if (!next.isEmpty())
        defaults.setObject(next, SettingsKeys::FeaturedEmoji);
}

void KRDiscoverController::setupEmojiTopics()
{
    QComboBox* popup = m_ui->popupButton;
    // The pop-up is built again when the topics arrive, so the old items go first.
    popup->clear();
    setupFeatured();
    for (const QVariant& topic : std::as_const(m_emojiTopics)) {
        if (!isFeaturedTopic(topic))
            continue;
        const QVariantMap fields = topic.toMap();
        // The visible text is the emoji and title, while the item's data holds the name that
        // selects the topic.
        popup->addItem(QStringLiteral("%1 %2").arg(fields.value(QStringLiteral("emoji")).toString(),
                                                   fields.value(QStringLiteral("title")).toString()),
                       fields.value(QStringLiteral("name")).toString());
    }
    // The separator takes an index of its own: with two featured topics, the topics are 1 and 2,
    // the separator 3 and "Show More" 4.
    popup->insertSeparator(popup->count());
    popup->addItem(QStringLiteral("Show More"), kShowMore);
    popup->setCurrentIndex(0);
    m_shownItem = 0;
}

void KRDiscoverController::fetchEmojiTopics()
{
    QPointer<KRDiscoverController> self(this);
    KRClient::withPath(QStringLiteral("/posts/discover")).getWithCompletion([self](const HttpResponse& response) {
        // On a failed or unexpected reply the pop-up keeps its first item and "Show More".
        if (!response.succeeded() || response.parsed.typeId() != QMetaType::QVariantMap)
            return;
        const QVariantList topics = response.parsedMap()
                                        .value(QStringLiteral("_quillby"))
                                        .toMap()
                                        .value(QStringLiteral("emoji_topics"))
                                        .toList();
        // The pop-up is touched on the main thread only, and the controller may have been deleted
        // before this runs.
        Dispatch::main([self, topics] {
            if (!self)
                return;
            self->m_emojiTopics = topics;
            self->setupEmojiTopics();
        });
    });
}

void KRDiscoverController::selectEmojiTopic(int index)
{
    QComboBox* popup = m_ui->popupButton;
    if (index < 0 || index >= popup->count())
        return;
    // The first item carries no data, so choosing it gives an empty topic, which stands for the
    // whole page.
    const QString topic = popup->itemData(index).toString();
    if (topic == kShowMore) {
        UrlOpener::current().openUrl(QUrl(ServiceHelpURL() + QStringLiteral("/discover-emoji/")));
        // Nothing else changes: the pop-up goes back to what it showed.
        popup->setCurrentIndex(m_shownItem);
        return;
    }
    // Recorded only once "Show More" is ruled out, so that there is always a real item to go back
    // to.
    m_shownItem = index;
    m_selectedTopic = topic;
    setupWebView();
    m_ui->statusField->setText(QStringLiteral("Some recent posts for %1.").arg(popup->itemText(index)));
}

void KRDiscoverController::showSearch(QObject*)
{
    m_header->setCurrentWidget(m_ui->searchView);
    m_ui->searchField->setFocus();
    // Typing then replaces the text of an earlier search.
    m_ui->searchField->selectAll();
}

void KRDiscoverController::hideSearch()
{
    m_header->setCurrentWidget(m_ui->headerView);
    // Back to the whole page, and the header says so.
    m_selectedTopic.clear();
    m_shownItem = 0;
    m_ui->popupButton->setCurrentIndex(0);
    m_ui->statusField->setText(initialStatus());
    // Loaded directly and not through setupWebView, so the spinner does not run.
    loadPage(KRServicePages::discoverURL());
    webView()->setFocus();
}

void KRDiscoverController::search()
{
    const QString text = m_ui->searchField->text();
    if (text.isEmpty())
        return;
    loadPage(KRServicePages::discoverSearchURL(text));
}

QComboBox* KRDiscoverController::popupButton() const
{
    return m_ui->popupButton;
}

QLabel* KRDiscoverController::statusField() const
{
    return m_ui->statusField;
}

QBProgressSpinner* KRDiscoverController::spinner() const
{
    return m_ui->spinner;
}

QLineEdit* KRDiscoverController::searchField() const
{
    return m_ui->searchField;
}

bool KRDiscoverController::isShowingSearch() const
{
    return m_header->currentWidget() == m_ui->searchView;
}
