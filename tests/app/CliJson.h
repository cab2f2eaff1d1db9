#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <string>

namespace roomfit::test {

// The JSON object a command printed on one line; empty when it is none.
inline QJsonObject JsonLine(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

} // namespace roomfit::test
