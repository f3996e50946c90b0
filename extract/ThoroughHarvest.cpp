#include "extract/ThoroughHarvest.h"

#include "extract/Harvest.h"

namespace extract {

QStringList AddressesInPiece(const QString& text, bool /*structured*/)
{
    return ValidAddresses(text);
}

QString ThoroughAddressKey(const QString& address)
{
    return AddressKey(address);
}

} // namespace extract
