#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// Reads a string table: an XML property list whose root holds one dictionary
// from key to string. Entries of other types are skipped. Anything else (a
// missing, unreadable, oversized or malformed file) gives no table.

using StringDictionary = QHash<QString, QString>;

// Larger files are refused unread; a string table of ours is a few kilobytes.
constexpr qint64 kMaxPropertyListBytes = 1 << 20;
// Deeper element nesting is refused; a string table needs three levels.
constexpr int kMaxPropertyListDepth = 32;

std::optional<StringDictionary> ParseStringsPropertyList(const QByteArray& data);
std::optional<StringDictionary> ReadStringsPropertyList(const QString& path);
