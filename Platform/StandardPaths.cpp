#include "Platform/StandardPaths.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

std::string libraryDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return (data + QStringLiteral("/Quillo")).toStdString();
}

bool makeDirectory(const std::string& path)
{
    return QDir().mkpath(QString::fromStdString(path));
}

} // namespace platform
