/*
 * Builds the application's per-user data folder path from Qt's writable generic data location.
 */
#include "Platform/StandardPaths.h"

#include <QStandardPaths>

namespace platform {

std::string libraryDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (data + QStringLiteral("/Quillo")).toStdString();
}

} // namespace platform
