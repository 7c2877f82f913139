#pragma once

#include <functional>
#include <memory>

#include <QVariantList>

#include "timeline/QBSimpleTimelineController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QBProgressSpinner;

namespace Ui {
class Discover;
}

// The Discover section: the service's page of recent posts from the community,
// under a header with a pop-up of featured topics (an emoji and a title each),
// a status line and a spinner, and a search bar that takes the header's place.
// A new one is made each time the section is shown or refreshed.
class KRDiscoverController : public QBSimpleTimelineController
{
    Q_OBJECT

public:
    explicit KRDiscoverController(QWidget* parent = nullptr);
    ~KRDiscoverController() override;

    // The chosen topic's name; empty for the whole page.
    QString selectedTopic() const { return m_selectedTopic; }
    QVariantList emojiTopics() const { return m_emojiTopics; }

    // Loads the page, builds the pop-up and fetches the topics.
    void viewDidLoad() override;
    // Loads the page of the selected topic; the spinner runs for two seconds.
    void setupWebView();
    // Builds the pop-up: the featured emoji, the featured topics, "Show More".
    void setupEmojiTopics();
    // Adds the pop-up's first item and picks the featured emoji it shows next time.
    void setupFeatured();
    void fetchEmojiTopics();

    // The pop-up's action.
    void selectEmojiTopic(int index);
    // Find: the search bar takes the header's place.
    Q_INVOKABLE void showSearch(QObject* sender);
    void hideSearch();
    void search();

    // Up to three distinct emoji of the featured topics, drawn with `randomIndex`
    // (a number below its bound); empty when no topic is featured.
    static QString pickFeaturedEmoji(const QVariantList& topics, const std::function<int(int bound)>& randomIndex);
    // What the pop-up's first item shows when no pick is stored.
    static QString defaultFeaturedEmoji();

    QComboBox* popupButton() const;
    QLabel* statusField() const;
    QBProgressSpinner* spinner() const;
    QLineEdit* searchField() const;
    bool isShowingSearch() const;
    // The status line before anything was chosen.
    static QString initialStatus();

    static constexpr int kSpinnerMs = 2000;
    static constexpr int kFeaturedCount = 3;

private:
    void loadPage(const QUrl& url);

    std::unique_ptr<Ui::Discover> m_ui;
    QStackedWidget* m_header;
    QString m_selectedTopic;
    QVariantList m_emojiTopics;
    // The pop-up's item shown before "Show More" was picked.
    int m_shownItem = 0;
};
