#pragma once

#include <QString>

#include "platform/HttpError.h"
#include "platform/HttpResponse.h"

// The sentence shown for a failed request: the HTTP status when there is one,
// a fixed sentence for the usual transport failures, else the error's own
// description, else the general "The request could not be completed. Please try again.".
// `response` is the HttpResponse the error came with, or null.
QString qb_networkMessageWithResponse(const HttpError& error, const HttpResponse* response);
// The same for a finished request's error and answer.
QString qb_networkMessageWithResponse(const HttpResponse& response);

// "The request could not be completed. Please try again."
QString qb_generalFailureMessage();

// The failure a service request ended with, as the user reads it: the answer's
// "error_description", else its "error" text, else the sentence for the failure.
// Null when the request succeeded and its answer is no object with "error".
QString qb_serviceFailureMessage(const HttpResponse& response);
