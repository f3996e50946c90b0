/*
 * Shortens a title word by word from its end; the first cut comes before the length is tested.
 */
#include "app/AppTitle.h"

namespace app {

QString DeriveAppTitle(const QString& productTitle)
{
    QString title = productTitle;
    do {
        const qsizetype space = title.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            break;
        title.truncate(space);
    } while (title.size() > 40);
    return title;
}

} // namespace app
