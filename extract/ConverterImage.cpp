#include "extract/ConverterImage.h"

// Bounds of the converter image that converterImage.S links in.
extern "C" const char addrovex_converter_start[];
extern "C" const char addrovex_converter_end[];

namespace extract {

QByteArray converterImage()
{
    // The bytes live in the executable's read-only data: no copy is made until they are written out.
    return QByteArray::fromRawData(addrovex_converter_start, addrovex_converter_end - addrovex_converter_start);
}

} // namespace extract
