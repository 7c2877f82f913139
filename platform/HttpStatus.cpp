/*
 * Turns a status code into its phrase by a lookup in a fixed table, which HttpError::badStatus
 * uses to word its description.
 */
#include "platform/HttpStatus.h"

#include <QHash>

namespace HttpStatus {

QString phrase(int status)
{
    // Built on the first call and only read afterwards; C++ runs this initialisation once even
    // when several threads arrive together, so the lookups need no lock.
    static const QHash<int, const char*> phrases = {
        {100, "continue"},
        {101, "switching protocols"},
        {200, "no error"},
        {201, "created"},
        {202, "accepted"},
        {203, "non-authoritative information"},
        {204, "no content"},
        {205, "reset content"},
        {206, "partial content"},
        {300, "multiple choices"},
        {301, "moved permanently"},
        {302, "found"},
        {303, "see other"},
        {304, "not modified"},
        {305, "use proxy"},
        {307, "temporary redirect"},
        {308, "permanent redirect"},
        {400, "bad request"},
        {401, "unauthorized"},
        {402, "payment required"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "unacceptable"},
        {407, "proxy authentication required"},
        {408, "request timed out"},
        {409, "conflict"},
        {410, "no longer exists"},
        {411, "length required"},
        {412, "precondition failed"},
        {413, "request too large"},
        {414, "requested URL too long"},
        {415, "unsupported media type"},
        {416, "requested range not satisfiable"},
        {417, "expectation failed"},
        {422, "unprocessable content"},
        {429, "too many requests"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
        {505, "unsupported version"},
    };
    const auto it = phrases.constFind(status);
    // The end check must come before `*it`, as an unknown code has no entry to read. 404 gives
    // "not found"; 418 gives an empty string, which badStatus takes as the sign to leave out the
    // parentheses.
    return it == phrases.constEnd() ? QString() : QString::fromLatin1(*it);
}

} // namespace HttpStatus
