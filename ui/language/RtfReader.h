#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTextDocument;

// Reads RTF as our language pages and ordinary RTF writers produce it into a
// QTextDocument: paragraphs, line breaks, tabs, bold, italic, underline, size,
// colour, font family, alignment, Unicode and code-page characters, and field
// hyperlinks as anchors. Unknown control words are skipped.

// Limits for input from outside: each keeps a hostile file to a bounded
// amount of memory and time. A file beyond any of them is refused.
constexpr qint64 kMaxRtfBytes = 2 << 20;        // our pages are a few tens of kilobytes
constexpr int kMaxRtfGroupDepth = 100;          // word processors nest a dozen groups
constexpr int kMaxRtfParagraphs = 20000;        // a long manual has a few thousand
constexpr qsizetype kMaxRtfTextChars = 1 << 20; // characters shown
constexpr int kMaxRtfTextRuns = 50000;          // stretches of one formatting; each costs a fragment

// nullptr when the data is not RTF, is cut short (a group left open), or
// exceeds a limit.
std::unique_ptr<QTextDocument> ReadRtf(const QByteArray& data);

// The same for a file; nullptr also when it is missing or unreadable.
std::unique_ptr<QTextDocument> ReadRtfFile(const QString& path);
