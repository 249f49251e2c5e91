#pragma once

#include <QByteArray>
#include <QString>

#include <map>

// One reply of the web service, whatever its status.
struct HttpResponse {
    int status = 0;
    QString mimeType; // lower case, without parameters
    QByteArray body;
};

// A request body: one JSON object whose values are all texts.
using RequestBody = std::map<QString, QString>;
