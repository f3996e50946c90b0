#pragma once

#include <QIcon>
#include <QImage>

namespace app {

/// The application icon, drawn at 32, 48, 128 and 256 pixels.
QIcon AppIcon();
QImage AppIconImage(int size);

} // namespace app
