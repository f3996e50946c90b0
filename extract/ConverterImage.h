#pragma once

#include <QByteArray>

namespace extract {

/// The converter program this executable carries, byte for byte (library converter_image).
QByteArray converterImage();

} // namespace extract
