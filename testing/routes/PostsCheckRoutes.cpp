/*
 * Answers the periodic check for new posts and moves the simulated background work forward as it
 * does so. Each check with a known token uses up one step of a pending publication and one of
 * pending video processing, so progress depends on the number of checks and not on time. Both
 * countdowns live in the shared ServiceState and change under its mutex.
 */
#include "testing/LocalService.h"
#include "testing/routes/ServiceRoutes.h"

namespace ServiceRoutes {

void installPostsCheckRoutes(LocalService& service)
{
    // GET /posts/check[?since_id=...]: the number of timeline posts newer than "since_id"
    // (none without it), with the blog's publishing state and the next interval.
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/check"),
                  [](const RecordedRequest& request, ServiceState& state) {
                      std::lock_guard guard(state.mutex);
                      // Returns before any countdown is touched, so a check without a known token
                      // doesn't advance the work.
                      if (state.usernameForToken(tokenOf(request)).isEmpty())
                          return notSignedIn();
                      const QString sinceID = request.queryValue(QStringLiteral("since_id"));
                      int count = 0;
                      // With ids 9, 8, 7 stored, "since_id" 7 gives 2 and 9 gives 0.
                      if (!sinceID.isEmpty()) {
                          // Posts are kept newest first: those before "since_id" are new.
                          while (count < state.timelinePosts.size() &&
                                 state.timelinePosts.at(count).value(QStringLiteral("id")).toString() !=
                                     sinceID)
                              ++count;
                          // Reaching the end means the id isn't in the timeline. Such an id counts
                          // as nothing new, not as everything new.
                          if (count == state.timelinePosts.size())
                              count = 0;
                      }
                      // A copy, so the values inserted below go into this answer only and the
                      // stored status keeps its own. Inserting replaces a key of the same name.
                      QVariantMap answer = state.publishingStatus;
                      answer.insert(QStringLiteral("count"), count);
                      if (state.publishingChecksLeft > 0) {
                          const int total = state.publishingChecksPerPost;
                          // Decremented before use, so the answer describes the state after this
                          // check. With 4 checks per post, the first reports progress 0.25 and the
                          // fourth 1.0 with "is_publishing" false.
                          const int left = --state.publishingChecksLeft;
                          answer.insert(QStringLiteral("is_publishing"), left > 0);
                          // The cast keeps the fraction, which integer division would drop.
                          // `total` has to be above zero while checks are left.
                          answer.insert(QStringLiteral("publishing_progress"), double(total - left) / total);
                          answer.insert(QStringLiteral("publishing_status"), QStringLiteral("Sending to your blog"));
                          answer.insert(QStringLiteral("check_seconds"), 3);
                          // Reached once per countdown, since the next check finds no checks left
                          // and skips this block.
                          if (left == 0)
                              addPublishingLog(state, state.publishingAccount, QDateTime::currentDateTimeUtc(),
                                               QStringLiteral("Publish: Done"));
                      }
                      // A finished video is listed once its processing is over.
                      if (!state.processingVideos.isEmpty()) {
                          // With videoChecksLeft at 2, two checks answer true and the third moves
                          // the videos and answers false. The key isn't inserted by later checks,
                          // as the list is then empty. Prepending one by one leaves the last video
                          // of the list at the top of the uploads.
                          const bool processing = state.videoChecksLeft > 0;
                          if (processing)
                              --state.videoChecksLeft;
                          else
                              while (!state.processingVideos.isEmpty())
                                  state.blogUploads.prepend(state.processingVideos.takeFirst());
                          answer.insert(QStringLiteral("is_processing"), processing);
                      }
                      return ScriptedAnswer::json(answer);
                  });
}

} // namespace ServiceRoutes
