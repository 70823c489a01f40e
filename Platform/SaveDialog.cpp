/*
 * Thin wrappers over QStandardPaths and QFileDialog that convert strings between std::string and
 * QString.
 */
#include "Platform/SaveDialog.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace platform {

std::string documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString();
}

std::optional<std::string> chooseSavePath(const std::string& title, const std::string& suggestedPath,
                                          const std::string& filter)
{
    const QString chosen = QFileDialog::getSaveFileName(nullptr, QString::fromStdString(title),
                                                        QString::fromStdString(suggestedPath),
                                                        QString::fromStdString(filter));
    // An empty name from the dialog is taken as the user cancelling, so no path is returned.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen.toStdString();
}

} // namespace platform
