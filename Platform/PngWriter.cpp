#include "Platform/PngWriter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>

namespace platform {

namespace {

// Qt's PNG encoder takes its zlib level from the writer's quality, as
// level = (100 - quality) * 9 / 91; this is the quality that gives `level`.
int qualityForLevel(int level)
{
    level = std::clamp(level, 0, 9);
    return 100 - (level * 91 + 8) / 9;
}

} // namespace

bool writePng(const QImage& pixels, QIODevice* device, int level)
{
    if (pixels.isNull() || !device)
        return false;
    QImageWriter writer(device, "png");
    writer.setQuality(qualityForLevel(level));
    return writer.write(pixels);
}

QByteArray encodePng(const QImage& pixels, int level)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !writePng(pixels, &buffer, level))
        return {};
    return bytes;
}

bool savePng(const QImage& pixels, const std::string& path, std::string* error, int level)
{
    QSaveFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path + ": " + out.errorString().toStdString();
        return false;
    }
    if (!writePng(pixels, &out, level)) {
        if (error)
            *error = path + ": could not be written (" +
                     (out.error() != QFileDevice::NoError ? out.errorString().toStdString()
                                                          : std::string("the PNG encoder failed")) +
                     ")";
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        if (error)
            *error = path + ": could not be written (" + out.errorString().toStdString() + ")";
        return false;
    }
    return true;
}

} // namespace platform
