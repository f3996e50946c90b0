#pragma once

#include <QString>

namespace app {

/// The application title derived from a product title: cut before its last space at least once, and
/// again while the result is longer than 40 characters. A title without a space is kept whole.
QString DeriveAppTitle(const QString& productTitle);

} // namespace app
