/*
 * Writes and reads the batch record as one compact JSON object a line, keeps the last entry of
 * each input when reading, and appends lines through one descriptor shared by threads.
 * manifestLine and parseManifestLine undo each other up to the rounding of numbers. readManifest
 * feeds on parseManifestLine, and mergeManifests reads every shard's file with readManifest, joins
 * the entries by input, and writes the joined file through a pending file. ManifestWriter::open
 * ends any cut-short last line before append adds its own.
 */
#include "tools/Manifest.h"

#include "Platform/WholeFile.h"

#include <QDir>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

std::string manifestLine(const ManifestEntry& entry)
{
    QJsonObject object;
    object["input"] = QString::fromStdString(entry.input);
    object["output"] = QString::fromStdString(entry.output);
    if (entry.corners) {
        QJsonArray numbers;
        // A hundredth of a pixel is finer than any page is found or placed.
        for (const platform::Point& p : *entry.corners) {
            // As an example, a corner at 103.456 is written as 103.46.
            numbers.append(std::round(double(p.x) * 100) / 100);
            numbers.append(std::round(double(p.y) * 100) / 100);
        }
        object["corners"] = numbers;
    } else {
        // A null rather than a missing key keeps the same keys on every line, and
        // parseManifestLine reads it back as no corners because its array is then empty.
        object["corners"] = QJsonValue::Null;
    }
    object["corners_from"] = QString::fromStdString(entry.cornersFrom);
    // Confidence is kept to three places, and seconds likewise below, so 0.98765 is written as
    // 0.988.
    object["confidence"] =
        entry.confidence ? QJsonValue(std::round(double(*entry.confidence) * 1000) / 1000) : QJsonValue::Null;
    object["mode"] = QString::fromStdString(entry.mode);
    object["pages"] = entry.pages;
    object["seconds"] = std::round(entry.seconds * 1000) / 1000;
    object["failure"] = entry.failure ? QJsonValue(QString::fromStdString(*entry.failure)) : QJsonValue::Null;
    // Compact output has no line breaks, which the line-by-line reading depends on.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<ManifestEntry> parseManifestLine(const std::string& line)
{
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(line));
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.object();
    // Only the two paths are required, and any other key that is missing or of another type falls
    // back to an empty string, zero or nothing.
    if (!object.value("input").isString() || !object.value("output").isString())
        return std::nullopt;
    ManifestEntry entry;
    entry.input = object.value("input").toString().toStdString();
    entry.output = object.value("output").toString().toStdString();
    const QJsonArray numbers = object.value("corners").toArray();
    // Any count but eight leaves the corners empty, just as a null does.
    if (numbers.size() == 8) {
        platform::Quad quad{};
        for (int i = 0; i < 8; ++i)
            (i % 2 ? quad[size_t(i / 2)].y : quad[size_t(i / 2)].x) = float(numbers[i].toDouble());
        entry.corners = quad;
    }
    entry.cornersFrom = object.value("corners_from").toString().toStdString();
    if (object.value("confidence").isDouble())
        entry.confidence = float(object.value("confidence").toDouble());
    entry.mode = object.value("mode").toString().toStdString();
    entry.pages = object.value("pages").toInt();
    entry.seconds = object.value("seconds").toDouble();
    if (object.value("failure").isString())
        entry.failure = object.value("failure").toString().toStdString();
    return entry;
}

std::optional<std::map<std::string, ManifestEntry>> readManifest(const std::string& path, std::string* error)
{
    std::map<std::string, ManifestEntry> entries;
    struct stat info {};
    // A manifest that does not exist yet reads as empty, so a first run has nothing to skip, while
    // any other stat failure is an error.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return entries;
        *error = path + ": the manifest cannot be read (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    // A directory, pipe or device is refused before it is opened.
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": the manifest is not a regular file";
        return std::nullopt;
    }
    std::ifstream file(path);
    if (!file) {
        *error = path + ": the manifest cannot be read";
        return std::nullopt;
    }
    std::string line;
    while (std::getline(file, line)) {
        // A later line replaces an earlier one for the same input, and lines that do not parse,
        // such as a cut-short last line, are skipped.
        if (std::optional<ManifestEntry> entry = parseManifestLine(line))
            entries[entry->input] = std::move(*entry);
    }
    return entries;
}

std::optional<ManifestWriter> ManifestWriter::open(const std::string& path, std::string* error)
{
    // O_APPEND puts every write at the end whatever other writers do, and O_NOFOLLOW refuses a
    // path whose last part is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        *error = path + ": the manifest cannot be written (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    // A line cut short by a killed run is ended, so the next starts afresh.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        char last = '\n';
        // A second, read-only descriptor is needed because fd is write-only. If it cannot be
        // opened or read, the last byte counts as a newline and nothing is added.
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            if (::pread(reader, &last, 1, size - 1) != 1)
                last = '\n';
            ::close(reader);
        }
        // Only a file whose last byte is not a newline gets one. On failure fd is closed here,
        // because no writer owns it yet.
        if (last != '\n' && ::write(fd, "\n", 1) != 1) {
            *error = path + ": the manifest cannot be written (" + std::strerror(errno) + ")";
            ::close(fd);
            return std::nullopt;
        }
    }
    return ManifestWriter(fd, path);
}

// The moved-from writer keeps -1, so its destructor closes nothing, and the new writer gets a
// fresh mutex.
ManifestWriter::ManifestWriter(ManifestWriter&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path))
{
}

ManifestWriter::~ManifestWriter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ManifestWriter::append(const ManifestEntry& entry, std::string* error)
{
    // The line is built before the lock is taken, so only the write and the sync are serialised.
    const std::string line = manifestLine(entry) + "\n";
    const std::lock_guard lock(m_mutex);
    // O_APPEND and one write: the line lands whole after every other.
    const ssize_t written = ::write(m_fd, line.data(), line.size());
    // fdatasync makes each line reach the disk before append returns, and a short write counts as
    // a failure too.
    if (written != ssize_t(line.size()) || ::fdatasync(m_fd) != 0) {
        *error = m_path + ": the manifest cannot be written (" +
                 (written < 0 ? std::strerror(errno) : "the disk took only part of a line") + ")";
        return false;
    }
    return true;
}

std::optional<std::vector<ManifestEntry>> mergeManifests(const std::string& folder, std::string* error)
{
    const QStringList parts =
        QDir(QString::fromStdString(folder)).entryList({QStringLiteral("manifest.*.jsonl")}, QDir::Files, QDir::Name);
    if (parts.isEmpty()) {
        *error = folder + ": no shard's manifest (manifest.K.jsonl) is there";
        return std::nullopt;
    }
    std::map<std::string, ManifestEntry> joined;
    for (const QString& part : parts) {
        const std::optional<std::map<std::string, ManifestEntry>> entries =
            readManifest(folder + "/" + part.toStdString(), error);
        if (!entries)
            return std::nullopt;
        for (const auto& [input, entry] : *entries) {
            const auto [place, isNew] = joined.try_emplace(input, entry);
            // A later shard's entry wins when it wrote pages or when the kept entry wrote none: a
            // failure and a success in either order keep the success, and two failures keep the
            // later one.
            if (!isNew && (entry.pages > 0 || place->second.pages == 0))
                place->second = entry;
        }
    }
    QByteArray bytes;
    std::vector<ManifestEntry> merged;
    merged.reserve(joined.size());
    // Because joined is a map, the lines come out sorted by input.
    for (auto& [input, entry] : joined) {
        bytes += QByteArray::fromStdString(manifestLine(entry));
        bytes += '\n';
        merged.push_back(std::move(entry));
    }
    const std::string path = folder + "/manifest.jsonl";
    int errorNumber = 0;
    // The bytes go to a pending file in the folder, which replace then puts at path, and a
    // non-zero error number from either step is reported.
    std::optional<platform::PendingFile> file = platform::PendingFile::create(folder, ".quillo-manifest-", bytes, &errorNumber);
    if (file)
        errorNumber = file->replace(path);
    if (!file || errorNumber != 0) {
        *error = path + ": the joined manifest cannot be written (" + std::strerror(errorNumber) + ")";
        return std::nullopt;
    }
    return merged;
}
