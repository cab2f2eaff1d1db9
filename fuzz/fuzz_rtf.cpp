// Fuzzes the RTF reader of the language pages: any bytes must give a document
// or nothing, within the reader's limits, and never a crash.
#include "ui/language/RtfReader.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // documents need a GUI application, not a display
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto document = ReadRtf(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (document && (document->blockCount() < 1 || document->blockCount() > kMaxRtfParagraphs + 1))
        std::abort();
    return 0;
}
