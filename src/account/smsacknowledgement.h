#pragma once

#include "account/httpresponse.h"

// Judges the reply to the send-code request. Depending on the path behind the
// service it is a JSON object with flags, a bare JSON value, plain text or an
// HTML sign-in page served with a success status.
namespace SMSAcknowledgement {
// Returns when the code was sent; throws DesktopAPIError otherwise.
void verify(const HttpResponse& response);
} // namespace SMSAcknowledgement
