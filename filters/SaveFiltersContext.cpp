/*
 * Both callbacks do nothing for a null context or an empty function, so exporters can pass
 * nullptr.
 */
#include "filters/SaveFiltersContext.h"

void SaveFiltersProgressCallback(SaveFiltersContext* context, float fraction) {
    if (context != nullptr && context->progress)
        context->progress(fraction);
}

void SaveFiltersErrorCallback(SaveFiltersContext* context, const std::string& message) {
    if (context != nullptr && context->error)
        context->error(message);
}
