// Fuzzes the reader of the language string tables: any bytes must give a
// table or none, and never a crash.
#include "language/PropertyListReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto table =
        ParseStringsPropertyList(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (table)
        (void)table->value("AGREE");
    return 0;
}
